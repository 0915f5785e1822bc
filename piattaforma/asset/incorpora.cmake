# Trasforma un file di dati in un sorgente C++ con i suoi byte, così i dati
# viaggiano dentro il programma (anche nella build per Windows).
# Uso: cmake -DINGRESSO=... -DUSCITA=... -DSIMBOLO=... -P incorpora.cmake
file(READ "${INGRESSO}" esadecimale HEX)
string(LENGTH "${esadecimale}" lunghezza)
math(EXPR quanti "${lunghezza} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," byte "${esadecimale}")
# Una riga ogni 32 byte, per non creare una riga da decine di migliaia di caratteri.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" byte "${byte}")
file(WRITE "${USCITA}.tmp"
"// Generato da incorpora.cmake: non modificare.\n"
"#include <cstddef>\n"
"extern const unsigned char ${SIMBOLO}[];\n"
"extern const std::size_t ${SIMBOLO}_dimensione;\n"
"const unsigned char ${SIMBOLO}[] = {\n${byte}0x00};\n"
"const std::size_t ${SIMBOLO}_dimensione = ${quanti};\n")
file(COPY_FILE "${USCITA}.tmp" "${USCITA}" ONLY_IF_DIFFERENT)
file(REMOVE "${USCITA}.tmp")
