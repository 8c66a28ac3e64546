#!/usr/bin/python3
"""Baseline for bench/compose: Python's email package builds the same
personalised text|HTML messages (tags replaced with str.replace, the three
conditional blocks chosen in Python), quoted-printable in the given charset."""
import re
import sys
import time
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.charset import Charset, QP

count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
charset_name = sys.argv[2] if len(sys.argv) > 2 else "utf-8"
cs = Charset(charset_name)
cs.body_encoding = QP
tags = ["[Vorname]", "[Nachname]", "[Firma]", "[E-Mail Adresse]", "[Opt1]", "[Opt2]"]
plain = "".join(f"Absatz {i} für {tags[i % 6]}: Wir freuen uns über Ihr Interesse an unseren Angeboten.\n" for i in range(15))
html = "<HTML><BODY>\n" + "".join(
    f"<P>Absatz {i} für <B>{tags[(i + 1) % 6]}</B>: Wir freuen uns über Ihr Interesse an unseren Angeboten, "
    "die wir Ihnen hiermit gerne vorstellen möchten.</P>\n" for i in range(15))
for i in range(3):
    html += f'<IF [Opt1] = "Gold">Exklusiv für Gold-Kunden {i}<ELSEIF [Opt1] = "Silber">Silber {i}<ELSE>Standard {i}</IF>\n'
while len(html) < 18000:
    html += "<P>Weitere Informationen zu Produkten, Preisen und Lieferbedingungen finden Sie auf unserer Seite.</P>\n"
html += "</BODY></HTML>"
cond = re.compile(r'<IF \[Opt1\] = "Gold">(.*?)<ELSEIF \[Opt1\] = "Silber">(.*?)<ELSE>(.*?)</IF>')
levels = ["Gold", "Silber", "Bronze"]

start = time.perf_counter()
cpu_start = time.process_time()
total = 0
for i in range(count):
    values = {"[Vorname]": f"Jörg{i}", "[Nachname]": "Müller", "[Firma]": f"Firma {i} GmbH",
              "[E-Mail Adresse]": f"r{i}@example.org", "[Opt1]": levels[i % 3], "[Opt2]": "Feld 2"}
    def personalise(text):
        for k, v in values.items():
            text = text.replace(k, v)
        level = values["[Opt1]"]
        return cond.sub(lambda m: m.group(1) if level == "Gold" else m.group(2) if level == "Silber" else m.group(3), text)
    msg = MIMEMultipart("alternative")
    msg["Subject"] = personalise("Angebot für [Vorname] [Nachname]")
    msg["From"] = "Anna Berg <anna@example.org>"
    msg["To"] = f"{values['[Vorname]']} Müller <r{i}@example.org>"
    msg.attach(MIMEText(personalise(plain) + "\n\nGruß, " + values["[Firma]"], "plain", cs))
    msg.attach(MIMEText(personalise(html), "html", cs))
    total += len(msg.as_bytes())
seconds = time.perf_counter() - start
cpu = time.process_time() - cpu_start
print(f"{count} messages, {total / 1024 / count:.1f} KB each, {seconds:.3f} s, {count / seconds:.0f} msg/s, "
      f"processor {cpu:.3f} s, {count / cpu:.0f} msg/s")
