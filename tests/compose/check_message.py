#!/usr/bin/python3
"""Reads one message with Python's email package, in default mode (where no
part and no header may show a defect) and in strict mode, and prints what a
mail reader would show, as JSON: the decoded headers, every leaf part's
content type, charset and decoded text, the longest header line with an
encoded word and the longest line of the message's own header. Exits 1
with the reason on a defect, a bare CR or LF, a byte outside 7-bit ASCII
(a strict server refuses 8-bit data the envelope did not announce), or a
line over 998 octets."""
import email
import email.policy
import json
import sys

data = open(sys.argv[1], "rb").read()
problems = []
if b"\r\n" in data and (data.replace(b"\r\n", b"").find(b"\r") >= 0 or data.replace(b"\r\n", b"").find(b"\n") >= 0):
    problems.append("bare CR or LF")
# A message as a mailbox keeps it (a Maildir file) ends its lines in LF.
lines = data.replace(b"\r\n", b"\n").split(b"\n")
if any(len(line) > 998 for line in lines):
    problems.append("line over 998 octets")
eight_bit = [i + 1 for i, line in enumerate(lines) if any(b > 127 for b in line)]
if eight_bit:
    problems.append(f"8-bit bytes on line {eight_bit[0]}")
header_end = lines.index(b"") if b"" in lines else len(lines)
longest_word_line = max((len(line) for line in lines[:header_end] if b"=?" in line), default=0)
longest_header_line = max((len(line) for line in lines[:header_end]), default=0)

lenient = email.message_from_bytes(data, policy=email.policy.default)
for part in lenient.walk():
    for defect in part.defects:
        problems.append(f"defect {type(defect).__name__}")
    for name, value in part.items():
        for defect in getattr(value, "defects", ()):
            problems.append(f"defect in {name}: {defect}")
try:
    msg = email.message_from_bytes(data, policy=email.policy.strict)
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        parts.append({"type": part.get_content_type(), "charset": part.get_content_charset() or "",
                      "text": part.get_content().replace("\r\n", "\n")})
    headers = {k: str(v) for k, v in msg.items()}
except Exception as e:  # strict policy raises on every defect
    problems.append(f"{type(e).__name__}: {e}")
    parts, headers = [], {}
if problems:
    print("; ".join(problems))
    sys.exit(1)
print(json.dumps({"headers": headers, "parts": parts, "multipart": msg.get_content_type(),
                  "longestWordLine": longest_word_line, "longestHeaderLine": longest_header_line}, ensure_ascii=False))
