// Le firme dei campi e dei tipi nel mucchio #Blob. Grammatica (ECMA-335 II.23.2):
//
//   firma di campo  := 0x06 modificatore* tipo
//   modificatore    := (0x1F CMOD_REQD | 0x20 CMOD_OPT) tipo-codificato
//   tipo            := primitivo (0x02..0x0E, 0x18, 0x19, 0x1C)
//                    | 0x11 VALUETYPE tipo-codificato | 0x12 CLASS tipo-codificato
//                    | 0x13 VAR numero | 0x1E MVAR numero
//                    | 0x15 GENERICINST (0x11|0x12) tipo-codificato numero tipo*
//                    | 0x1D SZARRAY modificatore* tipo
//                    | 0x14 ARRAY tipo rango n dimensione* n limite-inferiore*
//                    | 0x0F PTR modificatore* tipo | 0x10 BYREF tipo
//                    | 0x1B FNPTR firma-di-metodo | 0x16 TYPEDBYREF
//   tipo-codificato := intero compresso: riga << 2 | (0 TypeDef, 1 TypeRef, 2 TypeSpec)
//   intero compresso:= 0xxxxxxx | 10xxxxxx x8 | 110xxxxx x24 (big-endian)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "piattaforma/base/binario.h"

namespace generatore {

// Codici ELEMENT_TYPE che il generatore distingue.
namespace elemento {
inline constexpr std::uint8_t VOID = 0x01;
inline constexpr std::uint8_t BOOLEAN = 0x02;
inline constexpr std::uint8_t CHAR = 0x03;
inline constexpr std::uint8_t I1 = 0x04;
inline constexpr std::uint8_t U1 = 0x05;
inline constexpr std::uint8_t I2 = 0x06;
inline constexpr std::uint8_t U2 = 0x07;
inline constexpr std::uint8_t I4 = 0x08;
inline constexpr std::uint8_t U4 = 0x09;
inline constexpr std::uint8_t I8 = 0x0A;
inline constexpr std::uint8_t U8 = 0x0B;
inline constexpr std::uint8_t R4 = 0x0C;
inline constexpr std::uint8_t R8 = 0x0D;
inline constexpr std::uint8_t STRING = 0x0E;
inline constexpr std::uint8_t PTR = 0x0F;
inline constexpr std::uint8_t BYREF = 0x10;
inline constexpr std::uint8_t VALUETYPE = 0x11;
inline constexpr std::uint8_t CLASS = 0x12;
inline constexpr std::uint8_t VAR = 0x13;
inline constexpr std::uint8_t ARRAY = 0x14;
inline constexpr std::uint8_t GENERICINST = 0x15;
inline constexpr std::uint8_t TYPEDBYREF = 0x16;
inline constexpr std::uint8_t I = 0x18;
inline constexpr std::uint8_t U = 0x19;
inline constexpr std::uint8_t FNPTR = 0x1B;
inline constexpr std::uint8_t OBJECT = 0x1C;
inline constexpr std::uint8_t SZARRAY = 0x1D;
inline constexpr std::uint8_t MVAR = 0x1E;
inline constexpr std::uint8_t CMOD_REQD = 0x1F;
inline constexpr std::uint8_t CMOD_OPT = 0x20;
inline constexpr std::uint8_t SENTINEL = 0x41;
inline constexpr std::uint8_t PINNED = 0x45;
}  // namespace elemento

// Limiti di ciò che una firma può contenere.
inline constexpr int LIMITE_ANNIDAMENTO_FIRMA = 32;
inline constexpr std::uint32_t LIMITE_ARGOMENTI_GENERICI = 64;
inline constexpr std::uint32_t LIMITE_PARAMETRI = 1024;
inline constexpr std::uint32_t LIMITE_RANGO = 32;

// Un tipo come lo scrive una firma, prima di risolverne i riferimenti.
struct Firma {
    // Uno dei codici di `elemento`: un primitivo, STRING, OBJECT, CLASS, VALUETYPE,
    // GENERICINST, VAR, MVAR, SZARRAY, ARRAY, PTR, BYREF, FNPTR, TYPEDBYREF, I, U.
    std::uint8_t codice = 0;
    // CLASS, VALUETYPE, GENERICINST: il tipo-codificato com'è nella firma.
    std::uint32_t tipo = 0;
    // GENERICINST: vero se l'istanza è un tipo valore.
    bool valore = false;
    // VAR, MVAR: il numero del parametro; ARRAY: il rango.
    std::uint32_t numero = 0;
    // GENERICINST: gli argomenti; SZARRAY, ARRAY, PTR, BYREF: l'elemento.
    std::vector<Firma> argomenti;
};

// Legge un intero compresso senza segno. Lancia ErroreFormato se la codifica non è valida.
std::uint32_t leggi_compresso(binario::Cursore& c);

// Legge la firma di un campo (0x06, modificatori, tipo) da tutto `blob`.
// `contesto` nomina il file e la posizione del blob nei messaggi d'errore.
Firma leggi_firma_campo(VistaByte blob, const std::string& contesto);

// Legge la firma di una riga TypeSpec (un tipo senza prefisso).
Firma leggi_specifica_tipo(VistaByte blob, const std::string& contesto);

}  // namespace generatore
