#!/usr/bin/env python3
"""Prints every cell of the first sheet of an .xlsx file as a spreadsheet read it.

    celulas_xlsx.py ARQUIVO.xlsx

One line per cell: "<row>\t<column>\t<kind>\t<value>", rows and columns from 1;
kind is "numero" (value as stored, e.g. 72.5), "data" (a number shown with a
date format; value as YYYY-MM-DD HH:MM:SS), "texto" (the text, with tabs and
line ends as \\t, \\n) or "formula". Reads the OOXML parts with zipfile and
ElementTree only.
"""
import datetime
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
# Built-in number formats that show dates or times.
FORMATOS_DATA = set(range(14, 23)) | {45, 46, 47}


def formato_de_data(codigo):
    sem_literais = re.sub(r'"[^"]*"|\\.|\[[^\]]*\]', "", codigo)
    return re.search(r"[dmyhsDMYHS]", sem_literais) is not None and "General" not in sem_literais


def coluna(ref):
    n = 0
    for c in re.match(r"[A-Z]+", ref).group(0):
        n = n * 26 + ord(c) - 64
    return n


def main():
    z = zipfile.ZipFile(sys.argv[1])
    textos = []
    if "xl/sharedStrings.xml" in z.namelist():
        for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
            textos.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
    estilos = ET.fromstring(z.read("xl/styles.xml"))
    codigos = {int(f.get("numFmtId")): f.get("formatCode") for f in estilos.findall("m:numFmts/m:numFmt", NS)}
    data_por_estilo = []
    for xf in estilos.findall("m:cellXfs/m:xf", NS):
        fid = int(xf.get("numFmtId", "0"))
        data_por_estilo.append(fid in FORMATOS_DATA or (fid in codigos and formato_de_data(codigos[fid])))
    folha = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    for linha in folha.findall("m:sheetData/m:row", NS):
        for c in linha.findall("m:c", NS):
            v = c.find("m:v", NS)
            tipo = c.get("t", "n")
            if c.find("m:f", NS) is not None:
                tipo_saida, valor = "formula", c.find("m:f", NS).text or ""
            elif tipo == "s":
                tipo_saida, valor = "texto", textos[int(v.text)]
            elif tipo == "inlineStr":
                tipo_saida, valor = "texto", "".join(t.text or "" for t in c.iter("{%s}t" % NS["m"]))
            elif tipo in ("str", "e", "b"):
                tipo_saida, valor = "texto", v.text if v is not None else ""
            elif v is None:
                continue
            elif data_por_estilo[int(c.get("s", "0"))]:
                serial = float(v.text)
                quando = datetime.datetime(1899, 12, 30) + datetime.timedelta(seconds=round(serial * 86400))
                tipo_saida, valor = "data", quando.strftime("%Y-%m-%d %H:%M:%S")
            else:
                tipo_saida, valor = "numero", v.text
            valor = valor.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
            print("%s\t%d\t%s\t%s" % (linha.get("r"), coluna(c.get("r")), tipo_saida, valor))


if __name__ == "__main__":
    main()
