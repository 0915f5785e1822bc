// I metadati ECMA-335 di un assembly: la radice, i flussi (#~ o #-, #Strings,
// #Blob, #GUID, #US) e le tabelle. Forma della radice:
//
//   u32 firma 0x424A5342 "BSJB", u16 u16 versione, u32 riservato,
//   u32 lunghezza L della versione, L byte di versione, u16 flag,
//   u16 numero dei flussi, poi per ogni flusso: u32 posizione (dalla radice),
//   u32 misura, nome terminato da NUL e completato a multiplo di 4.
//
// Flusso delle tabelle: u32 riservato, u8 u8 versione, u8 misure dei mucchi
// (bit 0 #Strings, bit 1 #GUID, bit 2 #Blob a 4 byte), u8 riservato, u64 tabelle
// presenti, u64 tabelle ordinate, un u32 di righe per ogni tabella presente, poi
// le righe, tabella dopo tabella. Un indice semplice occupa 2 byte se la tabella
// ha meno di 2^16 righe; un indice codificato con t bit di etichetta occupa 2 byte
// se tutte le tabelle che può indicare hanno meno di 2^(16-t) righe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "piattaforma/base/binario.h"

namespace generatore {

// Le tabelle dei metadati, con il loro numero.
enum class Tabella : std::uint8_t {
    Module = 0x00,
    TypeRef = 0x01,
    TypeDef = 0x02,
    FieldPtr = 0x03,
    Field = 0x04,
    MethodPtr = 0x05,
    MethodDef = 0x06,
    ParamPtr = 0x07,
    Param = 0x08,
    InterfaceImpl = 0x09,
    MemberRef = 0x0A,
    Constant = 0x0B,
    CustomAttribute = 0x0C,
    FieldMarshal = 0x0D,
    DeclSecurity = 0x0E,
    ClassLayout = 0x0F,
    FieldLayout = 0x10,
    StandAloneSig = 0x11,
    EventMap = 0x12,
    EventPtr = 0x13,
    Event = 0x14,
    PropertyMap = 0x15,
    PropertyPtr = 0x16,
    Property = 0x17,
    MethodSemantics = 0x18,
    MethodImpl = 0x19,
    ModuleRef = 0x1A,
    TypeSpec = 0x1B,
    ImplMap = 0x1C,
    FieldRVA = 0x1D,
    EncLog = 0x1E,
    EncMap = 0x1F,
    Assembly = 0x20,
    AssemblyProcessor = 0x21,
    AssemblyOS = 0x22,
    AssemblyRef = 0x23,
    AssemblyRefProcessor = 0x24,
    AssemblyRefOS = 0x25,
    File = 0x26,
    ExportedType = 0x27,
    ManifestResource = 0x28,
    NestedClass = 0x29,
    GenericParam = 0x2A,
    MethodSpec = 0x2B,
    GenericParamConstraint = 0x2C,
};
inline constexpr std::size_t NUMERO_TABELLE = 0x2D;

// Gli indici codificati: ognuno può indicare una riga di più tabelle, scelte dai
// bit bassi (l'etichetta).
enum class Codice : std::uint8_t {
    TypeDefOrRef,
    HasConstant,
    HasCustomAttribute,
    HasFieldMarshal,
    HasDeclSecurity,
    MemberRefParent,
    HasSemantics,
    MethodDefOrRef,
    MemberForwarded,
    Implementation,
    CustomAttributeType,
    ResolutionScope,
    TypeOrMethodDef,
};

// Un indice codificato scomposto: la tabella indicata e la riga (da 1; 0 = nessuna).
struct IndiceCodificato {
    Tabella tabella = Tabella::Module;
    std::uint32_t riga = 0;
};

// Limiti dei conteggi e delle lunghezze letti dai metadati.
inline constexpr std::size_t LIMITE_FLUSSI = 16;
inline constexpr std::size_t LIMITE_VERSIONE = 255;
inline constexpr std::size_t LIMITE_NOME_FLUSSO = 32;
// Un token ha 24 bit di riga.
inline constexpr std::uint32_t LIMITE_RIGHE = 0x00FFFFFF;
inline constexpr std::size_t LIMITE_STRINGA = 4096;

// Vista dei metadati di un file già in memoria. Non possiede i byte: `dati` deve
// vivere quanto l'oggetto. Ogni lettura controlla i limiti; un difetto lancia
// ErroreFormato con il nome del file e la posizione nel file.
class Metadati {
  public:
    // `dati` è l'intero file, `radice` e `misura` la posizione e la misura della
    // radice dei metadati (da leggi_pe). Controlla subito che ogni tabella stia
    // per intero nel suo flusso.
    Metadati(VistaByte dati, std::size_t radice, std::size_t misura, std::string nome);

    const std::string& nome() const { return nome_; }
    std::uint32_t righe(Tabella t) const { return righe_[static_cast<std::size_t>(t)]; }

    // Il valore grezzo della colonna `colonna` (da 0) della riga `riga` (da 1)
    // della tabella `t`: un numero, una posizione in un mucchio o un indice.
    // REQUIRES: 1 <= riga <= righe(t), colonna valida per la tabella.
    std::uint32_t cella(Tabella t, std::uint32_t riga, std::size_t colonna) const;
    // La colonna letta come indice codificato del tipo `codice`. Una riga fuori
    // dalla tabella indicata o un'etichetta non valida lanciano ErroreFormato.
    IndiceCodificato codificato(Tabella t, std::uint32_t riga, std::size_t colonna,
                                Codice codice) const;
    // La colonna letta come indice semplice nella tabella `destinazione`;
    // controlla che sia al massimo righe(destinazione) + 1 (fine di una lista).
    std::uint32_t indice(Tabella t, std::uint32_t riga, std::size_t colonna,
                         Tabella destinazione) const;

    // La stringa del mucchio #Strings che inizia a `posizione`; la vista vive quanto `dati`.
    std::string_view stringa(std::uint32_t posizione) const;
    // Il blob del mucchio #Blob che inizia a `posizione` (senza la sua lunghezza).
    VistaByte blob(std::uint32_t posizione) const;
    // Posizione nel file di un blob (per i messaggi).
    std::size_t posizione_blob(std::uint32_t posizione) const { return blob_inizio_ + posizione; }

    // Scompone un indice codificato già letto (per esempio da una firma).
    IndiceCodificato scomponi(Codice codice, std::uint32_t valore, std::size_t posizione) const;

    [[noreturn]] void guasto(std::size_t posizione, const std::string& che_cosa) const;

  private:
    struct Mucchio {
        std::size_t inizio = 0;
        std::size_t misura = 0;
        bool presente = false;
    };

    void leggi_flussi(std::size_t radice, std::size_t misura);
    void leggi_tabelle();
    std::size_t larghezza_colonna(Tabella t, std::size_t colonna) const;
    std::size_t posizione_cella(Tabella t, std::uint32_t riga, std::size_t colonna,
                                std::size_t* larghezza) const;

    VistaByte dati_;
    std::string nome_;
    mutable binario::Cursore cursore_;

    Mucchio tabelle_flusso_, stringhe_, blob_, guid_;
    std::size_t blob_inizio_ = 0;
    std::uint8_t misure_mucchi_ = 0;
    std::array<std::uint32_t, NUMERO_TABELLE> righe_{};
    std::array<std::size_t, NUMERO_TABELLE> inizio_tabella_{};
    std::array<std::size_t, NUMERO_TABELLE> misura_riga_{};
    // Posizione e larghezza di ogni colonna dentro la riga (al massimo 9 colonne).
    std::array<std::array<std::uint8_t, 10>, NUMERO_TABELLE> scostamento_{};
    std::array<std::array<std::uint8_t, 10>, NUMERO_TABELLE> larghezza_{};
};

}  // namespace generatore
