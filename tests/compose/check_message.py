#!/usr/bin/python3
"""Reads one message with Python's email package in strict mode and prints
what a mail reader would show, as JSON: the decoded headers and every leaf
part's content type and decoded text. Exits 1 with the reason on a defect,
a bare CR or LF, or a line over 998 octets."""
import email
import email.policy
import json
import sys

data = open(sys.argv[1], "rb").read()
problems = []
if b"\r\n" in data and (data.replace(b"\r\n", b"").find(b"\r") >= 0 or data.replace(b"\r\n", b"").find(b"\n") >= 0):
    problems.append("bare CR or LF")
if any(len(line) > 998 for line in data.split(b"\r\n")):
    problems.append("line over 998 octets")
try:
    msg = email.message_from_bytes(data, policy=email.policy.strict)
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        parts.append({"type": part.get_content_type(), "text": part.get_content().replace("\r\n", "\n")})
    headers = {k: str(v) for k, v in msg.items()}
except Exception as e:  # strict policy raises on every defect
    problems.append(f"{type(e).__name__}: {e}")
    parts, headers = [], {}
if problems:
    print("; ".join(problems))
    sys.exit(1)
print(json.dumps({"headers": headers, "parts": parts, "multipart": msg.get_content_type()}, ensure_ascii=False))
