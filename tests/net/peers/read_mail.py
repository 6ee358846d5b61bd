#!/usr/bin/python3
"""Reads a message with Python's own e-mail parser and prints what the tests check,
one "key=value" line each: the headers (also decoded from their encoded words, as the
hex of their UTF-8), then for each leaf part its content type, file name, charset and the
MD5 and length of its decoded payload, then the parser's defects; then, read again with
the strict policy, the addresses ("name|address" lines), each leaf part's file name and
its content type's "name" (as the hex of their UTF-8) and the defects found in the headers."""
import email
import email.header
import email.policy
import hashlib
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.compat32)
for name in ("From", "To", "Subject", "MIME-Version", "X-MIME-Encoder", "X-Priority", "X-Unsent"):
    if msg[name] is not None:
        print(f"header:{name}=" + " ".join(str(msg[name]).split()))
        decoded = str(email.header.make_header(email.header.decode_header(msg[name])))
        print(f"decoded:{name}=" + decoded.encode("utf-8").hex())
print(f"type={msg.get_content_type()}")
print(f"multipart={int(msg.is_multipart())}")
defects = len(msg.defects)
i = 0
for part in msg.walk():
    if part.is_multipart():
        defects += len(part.defects)
        continue
    payload = part.get_payload(decode=True) or b""
    print(f"part{i}.type={part.get_content_type()}")
    print(f"part{i}.filename={part.get_filename() or ''}")
    print(f"part{i}.md5={hashlib.md5(payload).hexdigest()}")
    print(f"part{i}.length={len(payload)}")
    print(f"part{i}.charset={part.get_content_charset() or ''}")
    print(f"part{i}.hex={payload.hex()}")
    defects += len(part.defects)
    i += 1
print(f"parts={i}")
print(f"defects={defects}")

# The same message read by the standard library's strict policy, which raises on a
# defect of the message's structure and records defects of each header it parses.
with open(sys.argv[1], "rb") as f:
    strict = email.message_from_binary_file(f, policy=email.policy.strict)
for name in ("From", "To"):
    if strict[name] is not None:
        addresses = "\n".join(f"{a.display_name}|{a.addr_spec}" for a in strict[name].addresses)
        print(f"strict:{name}=" + addresses.encode("utf-8").hex())
i = 0
header_defects = []
for part in strict.walk():
    for name, value in part.items():
        for d in getattr(value, "defects", []):
            header_defects.append(f"{name}: {d}")
    if part.is_multipart():
        continue
    print(f"strict.part{i}.filename=" + (part.get_filename() or "").encode("utf-8").hex())
    print(f"strict.part{i}.name=" + (part["content-type"].params.get("name") or "").encode("utf-8").hex())
    i += 1
print("strict.headerdefects=" + " | ".join(header_defects))
