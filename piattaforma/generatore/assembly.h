// Un assembly gestito letto in memoria: le righe delle tabelle che servono a
// descrivere tipi e campi (TypeDef, Field, TypeRef, TypeSpec, NestedClass,
// GenericParam, AssemblyRef, ExportedType, CustomAttribute con MethodDef e
// MemberRef per sapere quale attributo marca un campo).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "piattaforma/base/binario.h"
#include "piattaforma/generatore/metadati.h"

namespace generatore {

// Bit degli attributi di un campo (FieldAttributes).
namespace campo {
inline constexpr std::uint16_t ACCESSO = 0x0007;
inline constexpr std::uint16_t PUBBLICO = 0x0006;
inline constexpr std::uint16_t STATICO = 0x0010;
inline constexpr std::uint16_t SOLA_LETTURA = 0x0020;  // initonly
inline constexpr std::uint16_t COSTANTE = 0x0040;      // literal
inline constexpr std::uint16_t NON_SERIALIZZATO = 0x0080;
inline constexpr std::uint16_t NOME_SPECIALE = 0x0400;  // RTSpecialName
}  // namespace campo

// Bit degli attributi di un tipo (TypeAttributes).
namespace tipo {
inline constexpr std::uint32_t INTERFACCIA = 0x00000020;
inline constexpr std::uint32_t ASTRATTO = 0x00000080;
inline constexpr std::uint32_t SERIALIZZABILE = 0x00002000;
}  // namespace tipo

// Gli attributi di Unity che contano su un campo.
namespace marca {
inline constexpr std::uint8_t SERIALIZE_FIELD = 0x01;
inline constexpr std::uint8_t SERIALIZE_REFERENCE = 0x02;
}  // namespace marca

// Limite della misura di un file di assembly.
inline constexpr std::uintmax_t LIMITE_MISURA_ASSEMBLY = 512u * 1024u * 1024u;
// Limite dei livelli di tipi annidati (Esterno/Interno/...).
inline constexpr int LIMITE_ANNIDAMENTO_TIPI = 64;

struct TipoDefinito {
    std::uint32_t flag = 0;
    std::string_view nome;
    std::string_view spazio;
    IndiceCodificato base;  // riga 0 = nessuna base
    // I campi del tipo: posizioni [primo_campo, fine_campi) in campi().
    std::uint32_t primo_campo = 0;
    std::uint32_t fine_campi = 0;
    std::uint32_t racchiudente = 0;  // riga del tipo che lo contiene, 0 se nessuno
    std::uint32_t parametri_generici = 0;
};

struct CampoDefinito {
    std::uint16_t flag = 0;
    std::string_view nome;
    std::uint32_t firma = 0;  // posizione nel mucchio #Blob
    std::uint8_t marche = 0;  // bit di `marca`
};

struct RiferimentoTipo {
    IndiceCodificato ambito;
    std::string_view nome;
    std::string_view spazio;
};

struct TipoEsportato {
    std::string_view nome;
    std::string_view spazio;
    IndiceCodificato implementazione;
};

class Assembly {
  public:
    // Legge il file `percorso` per intero. ErroreFormato se non è un assembly
    // leggibile o è più grande di LIMITE_MISURA_ASSEMBLY, sistema::ErroreSistema (con
    // il motivo dato dal sistema) se non si apre o non si legge.
    static std::unique_ptr<Assembly> apri(const std::filesystem::path& percorso);

    // Legge un assembly dai suoi byte; `nome_file` compare nei messaggi.
    Assembly(Byte dati, std::string nome_file);

    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    const std::string& nome_file() const { return nome_file_; }
    // Il nome dell'assembly (tabella Assembly), o quello del file senza ".dll".
    const std::string& nome() const { return nome_; }
    const Metadati& metadati() const { return *metadati_; }

    // Righe da 1 a N: l'elemento i-1 è la riga i.
    const TipoDefinito& tipo(std::uint32_t riga) const { return tipi_.at(riga - 1); }
    std::uint32_t numero_tipi() const { return static_cast<std::uint32_t>(tipi_.size()); }
    const CampoDefinito& campo(std::uint32_t posizione) const { return campi_.at(posizione); }
    const RiferimentoTipo& riferimento(std::uint32_t riga) const {
        return riferimenti_.at(riga - 1);
    }
    std::uint32_t numero_riferimenti() const {
        return static_cast<std::uint32_t>(riferimenti_.size());
    }
    const TipoEsportato& esportato(std::uint32_t riga) const { return esportati_.at(riga - 1); }
    std::string_view assembly_riferito(std::uint32_t riga) const {
        return assembly_riferiti_.at(riga - 1);
    }
    // Il blob di una riga della tabella TypeSpec.
    VistaByte blob_typespec(std::uint32_t riga) const;

    // Il nome completo di un tipo definito: "Spazio.Nome", o "Spazio.Esterno/Interno".
    const std::string& nome_completo(std::uint32_t riga) const {
        return nomi_completi_.at(riga - 1);
    }
    // La riga del tipo definito con quel nome completo, se c'è.
    std::optional<std::uint32_t> trova_tipo(std::string_view nome_completo) const;
    // La riga del tipo esportato (inoltro) con quel nome completo, se c'è.
    std::optional<std::uint32_t> trova_esportato(std::string_view nome_completo) const;
    // Il nome completo di un tipo esportato (con i tipi che lo contengono).
    std::string nome_completo_esportato(std::uint32_t riga) const;

    // Contesto per i messaggi sulla firma di un blob: file e posizione.
    std::string contesto_blob(std::uint32_t posizione) const;

  private:
    void leggi_tipi();
    void leggi_campi();
    void leggi_annidati();
    void leggi_attributi();
    void leggi_altro();
    std::string nome_tipo_attributo(IndiceCodificato costruttore) const;

    Byte dati_;
    std::string nome_file_;
    std::string nome_;
    std::unique_ptr<Metadati> metadati_;
    std::vector<TipoDefinito> tipi_;
    std::vector<CampoDefinito> campi_;
    // Per la riga i della tabella Field, la sua posizione in campi_.
    std::vector<std::uint32_t> posizione_campo_;
    std::vector<RiferimentoTipo> riferimenti_;
    std::vector<TipoEsportato> esportati_;
    std::vector<std::string_view> assembly_riferiti_;
    std::vector<std::string> nomi_completi_;
    std::unordered_map<std::string_view, std::uint32_t> per_nome_;
    std::unordered_map<std::string, std::uint32_t> esportati_per_nome_;
    // Inizio della lista dei metodi di ogni tipo, per trovare il tipo di un costruttore.
    std::vector<std::uint32_t> primo_metodo_;
    // Con la tabella MethodPtr: per ogni riga di MethodDef la sua posizione in lista.
    std::vector<std::uint32_t> posizione_metodo_;
};

// Unisce spazio dei nomi e nome: "Spazio.Nome", o solo "Nome" senza spazio.
std::string unisci_nome(std::string_view spazio, std::string_view nome);

}  // namespace generatore
