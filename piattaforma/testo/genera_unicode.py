#!/usr/bin/env python3
# Genera unicode_tabella.cpp dalla base di dati dei caratteri Unicode
# (UnicodeData.txt, pacchetto Debian "unicode-data").
#
# Uso (dalla radice del repository):
#   python3 piattaforma/testo/genera_unicode.py \
#       [/usr/share/unicode/UnicodeData.txt] > piattaforma/testo/unicode_tabella.cpp
#
# La tabella prodotta è compatta:
#  - categorie: una voce per ogni tratto di punti di codice consecutivi con la
#    stessa categoria generale, codificata come (inizio << 8) | categoria;
#    i punti non elencati sono Cn;
#  - minuscole: tratti (inizio, lunghezza, passo 1 o 2, differenza) in cui ogni
#    punto ha la minuscola semplice uguale a sé stesso più la differenza.
# Il risultato si registra nel repository: la build non ha bisogno di questo script.
import sys

CATEGORIE = [
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd",
    "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf",
    "Cs", "Co",
]
MASSIMO = 0x10FFFF


def leggi(percorso):
    categoria = {}
    minuscola = {}
    inizio_tratto = None
    with open(percorso, encoding="utf-8") as f:
        for riga in f:
            campi = riga.rstrip("\n").split(";")
            if len(campi) < 15:
                continue
            cp = int(campi[0], 16)
            nome = campi[1]
            cat = campi[2]
            if nome.endswith(", First>"):
                inizio_tratto = cp
                continue
            if nome.endswith(", Last>"):
                for c in range(inizio_tratto, cp + 1):
                    categoria[c] = cat
                inizio_tratto = None
                continue
            categoria[cp] = cat
            if campi[13]:
                minuscola[cp] = int(campi[13], 16)
    return categoria, minuscola


def tratti_categorie(categoria):
    tratti = []
    precedente = None
    for cp in range(MASSIMO + 1):
        cat = categoria.get(cp, "Cn")
        if cat != precedente:
            tratti.append((cp, CATEGORIE.index(cat)))
            precedente = cat
    return tratti


def tratti_minuscole(minuscola):
    tratti = []  # [inizio, lunghezza, passo, differenza]
    for cp in sorted(minuscola):
        diff = minuscola[cp] - cp
        if tratti:
            t = tratti[-1]
            fine = t[0] + (t[1] - 1) * t[2]
            if t[3] == diff:
                if t[1] == 1 and cp - fine in (1, 2):
                    t[2] = cp - fine
                    t[1] += 1
                    continue
                if cp - fine == t[2]:
                    t[1] += 1
                    continue
        tratti.append([cp, 1, 1, diff])
    return tratti


def main():
    percorso = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/UnicodeData.txt"
    categoria, minuscola = leggi(percorso)
    cat = tratti_categorie(categoria)
    mins = tratti_minuscole(minuscola)
    out = sys.stdout
    out.write("// Generato da genera_unicode.py a partire da UnicodeData.txt: non modificare a mano.\n")
    out.write('#include "piattaforma/testo/unicode_tabella.h"\n\n')
    out.write("namespace testo::unicode_dati {\n\n")
    out.write("const std::uint32_t CATEGORIE[] = {\n")
    for i in range(0, len(cat), 6):
        pezzi = ", ".join("0x%08x" % ((cp << 8) | k) for cp, k in cat[i:i + 6])
        out.write("    %s,\n" % pezzi)
    out.write("};\n")
    out.write("const std::size_t NUMERO_CATEGORIE = sizeof(CATEGORIE) / sizeof(CATEGORIE[0]);\n\n")
    out.write("const TrattoMinuscole MINUSCOLE[] = {\n")
    for inizio, lung, passo, diff in mins:
        out.write("    {0x%05x, %d, %d, %d},\n" % (inizio, lung, passo, diff))
    out.write("};\n")
    out.write("const std::size_t NUMERO_MINUSCOLE = sizeof(MINUSCOLE) / sizeof(MINUSCOLE[0]);\n\n")
    out.write("}  // namespace testo::unicode_dati\n")
    print("categorie: %d tratti, minuscole: %d tratti" % (len(cat), len(mins)), file=sys.stderr)


if __name__ == "__main__":
    main()
