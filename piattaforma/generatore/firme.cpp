#include "piattaforma/generatore/firme.h"

namespace generatore {

namespace {

void controlla_annidamento(const binario::Cursore& c, int profondita) {
    if (profondita > LIMITE_ANNIDAMENTO_FIRMA)
        c.guasto("firma annidata oltre " + std::to_string(LIMITE_ANNIDAMENTO_FIRMA) + " livelli");
}

Firma leggi_tipo(binario::Cursore& c, int profondita);

// I modificatori (CMOD_REQD/CMOD_OPT) non cambiano la disposizione di un campo.
void salta_modificatori(binario::Cursore& c) {
    while (c.restanti() > 0) {
        std::size_t pos = c.posizione();
        std::uint8_t b = c.u8();
        if (b != elemento::CMOD_REQD && b != elemento::CMOD_OPT) {
            c.vai(pos);
            return;
        }
        leggi_compresso(c);
    }
}

// Una firma di metodo dentro FNPTR: va letta tutta per sapere dove finisce.
void salta_firma_metodo(binario::Cursore& c, int profondita) {
    std::uint8_t convenzione = c.u8();
    if (convenzione & 0x10) leggi_compresso(c);  // parametri generici
    std::size_t pos = c.posizione();
    std::uint32_t parametri = leggi_compresso(c);
    binario::controlla_limite(c, pos, parametri, LIMITE_PARAMETRI, "numero di parametri");
    // Il valore restituito e poi i parametri; SENTINEL separa i vararg.
    for (std::uint32_t i = 0; i <= parametri; ++i) {
        salta_modificatori(c);
        std::size_t p = c.posizione();
        std::uint8_t b = c.u8();
        if (b == elemento::SENTINEL) {
            salta_modificatori(c);
        } else {
            c.vai(p);
        }
        p = c.posizione();
        b = c.u8();
        if (b == elemento::BYREF) {
            salta_modificatori(c);
        } else if (b != elemento::VOID && b != elemento::TYPEDBYREF) {
            c.vai(p);
        } else {
            continue;
        }
        leggi_tipo(c, profondita + 1);
    }
}

Firma leggi_tipo(binario::Cursore& c, int profondita) {
    controlla_annidamento(c, profondita);
    salta_modificatori(c);
    Firma f;
    std::size_t pos = c.posizione();
    f.codice = c.u8();
    switch (f.codice) {
        case elemento::VOID:  // solo dietro PTR: void*
        case elemento::BOOLEAN:
        case elemento::CHAR:
        case elemento::I1:
        case elemento::U1:
        case elemento::I2:
        case elemento::U2:
        case elemento::I4:
        case elemento::U4:
        case elemento::I8:
        case elemento::U8:
        case elemento::R4:
        case elemento::R8:
        case elemento::STRING:
        case elemento::OBJECT:
        case elemento::I:
        case elemento::U:
        case elemento::TYPEDBYREF:
            break;
        case elemento::CLASS:
        case elemento::VALUETYPE:
            f.tipo = leggi_compresso(c);
            break;
        case elemento::VAR:
        case elemento::MVAR:
            f.numero = leggi_compresso(c);
            break;
        case elemento::GENERICINST: {
            std::uint8_t genere = c.u8();
            if (genere != elemento::CLASS && genere != elemento::VALUETYPE) {
                c.vai(pos);
                c.guasto("istanza generica di genere " + std::to_string(genere));
            }
            f.valore = genere == elemento::VALUETYPE;
            f.tipo = leggi_compresso(c);
            std::size_t p = c.posizione();
            std::uint32_t numero = leggi_compresso(c);
            binario::controlla_limite(c, p, numero, LIMITE_ARGOMENTI_GENERICI,
                                      "numero di argomenti generici");
            if (numero == 0) c.guasto("istanza generica senza argomenti");
            f.argomenti.reserve(numero);
            for (std::uint32_t i = 0; i < numero; ++i)
                f.argomenti.push_back(leggi_tipo(c, profondita + 1));
            break;
        }
        case elemento::SZARRAY:
        case elemento::PTR:
        case elemento::BYREF:
            f.argomenti.push_back(leggi_tipo(c, profondita + 1));
            break;
        case elemento::ARRAY: {
            f.argomenti.push_back(leggi_tipo(c, profondita + 1));
            std::size_t p = c.posizione();
            f.numero = leggi_compresso(c);
            binario::controlla_limite(c, p, f.numero, LIMITE_RANGO, "rango");
            for (int volta = 0; volta < 2; ++volta) {
                p = c.posizione();
                std::uint32_t quante = leggi_compresso(c);
                binario::controlla_limite(c, p, quante, LIMITE_RANGO, "numero di dimensioni");
                for (std::uint32_t i = 0; i < quante; ++i) leggi_compresso(c);
            }
            break;
        }
        case elemento::FNPTR:
            salta_firma_metodo(c, profondita + 1);
            break;
        default:
            c.vai(pos);
            c.guasto("tipo sconosciuto nella firma: " + std::to_string(f.codice));
    }
    return f;
}

}  // namespace

std::uint32_t leggi_compresso(binario::Cursore& c) {
    std::size_t pos = c.posizione();
    std::uint32_t primo = c.u8();
    if ((primo & 0x80) == 0) return primo;
    if ((primo & 0xC0) == 0x80) return ((primo & 0x3F) << 8) | c.u8();
    if ((primo & 0xE0) == 0xC0) {
        std::uint32_t v = (primo & 0x1F) << 24;
        v |= std::uint32_t{c.u8()} << 16;
        v |= std::uint32_t{c.u8()} << 8;
        return v | c.u8();
    }
    c.vai(pos);
    c.guasto("intero compresso non valido");
}

Firma leggi_firma_campo(VistaByte blob, const std::string& contesto) {
    binario::Cursore c(blob, contesto);
    if (c.u8() != 0x06) {
        c.vai(0);
        c.guasto("non è la firma di un campo");
    }
    return leggi_tipo(c, 0);
}

Firma leggi_specifica_tipo(VistaByte blob, const std::string& contesto) {
    binario::Cursore c(blob, contesto);
    return leggi_tipo(c, 0);
}

}  // namespace generatore
