#!/usr/bin/env python3
"""One more viewer of the live stream, read as it comes (HTTP/1.0: no chunk
framing), without drawing: the arrival time of every passage.

    leitor.py PORT COOKIE SECONDS OUTPUT.json
"""
import socket, sys, time, json
porta, cookie, segundos, saida = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), sys.argv[4]
s = socket.create_connection(("127.0.0.1", porta))
s.sendall(f"GET /api/aovivo/fluxo HTTP/1.0\r\nHost: 127.0.0.1\r\nCookie: {cookie}\r\n\r\n".encode())
fim = time.time() + segundos
buf = b""; out = []
s.settimeout(0.5)
while time.time() < fim:
    try:
        d = s.recv(65536)
    except socket.timeout:
        continue
    if not d: break
    agora = time.time() * 1000
    buf += d
    while True:
        i = buf.find(b"event: passagens\ndata: ")
        if i < 0: break
        j = buf.find(b"\n", i + 23)
        if j < 0: break
        for p in json.loads(buf[i + 23:j]): out.append([p["mensagem"], p["faixa"], agora])
        buf = buf[j:]
json.dump({"inicio": 0, "fim": 1000 * segundos, "linhas": [], "fluxos": [out]}, open(saida, "w"))
