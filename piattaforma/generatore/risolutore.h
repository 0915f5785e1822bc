// Risoluzione dei tipi attraverso gli assembly della cartella Managed di un gioco:
// gli assembly si leggono la prima volta che servono, per nome; i riferimenti
// (TypeRef) si seguono attraverso l'ambito (AssemblyRef, Module, TypeRef che
// racchiude) e gli inoltri (ExportedType) fino alla definizione.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "piattaforma/generatore/assembly.h"

namespace generatore {

// Limite della catena di inoltri e di tipi racchiudenti seguita per un riferimento.
inline constexpr int LIMITE_INOLTRI = 16;
// Limite del numero di file nella cartella Managed.
inline constexpr std::size_t LIMITE_FILE_MANAGED = 10000;

// Un tipo con nome, risolto.
struct RifTipo {
    enum class Genere : std::uint8_t {
        // Definito in un assembly del gioco.
        Definito,
        // Un tipo delle librerie di sistema (mscorlib, netstandard, System.*),
        // riconosciuto solo per nome: quelle librerie possono mancare.
        Sistema,
        // Un riferimento a un assembly del gioco che manca o non ha il tipo.
        Mancante,
    };
    Genere genere = Genere::Mancante;
    const Assembly* assembly = nullptr;
    std::uint32_t riga = 0;
    std::string nome;  // il nome completo, sempre presente
};

// Vero per gli assembly delle librerie di sistema, i cui tipi (primitivi a parte)
// Unity non serializza.
bool assembly_di_sistema(std::string_view nome);

class Risolutore {
  public:
    // Elenca i file .dll di `managed`. sistema::ErroreSistema se la cartella non si
    // legge, ErroreValore se ha più di LIMITE_FILE_MANAGED file .dll.
    explicit Risolutore(const std::filesystem::path& managed);
    // Un risolutore senza cartella: conosce solo gli assembly dati con aggiungi().
    Risolutore() = default;

    // Aggiunge un assembly già letto (per esempio da byte in memoria), trovato
    // poi per il suo nome come quelli della cartella; sostituisce un assembly
    // con lo stesso nome non ancora letto. Il puntatore vive quanto il risolutore.
    const Assembly* aggiungi(std::unique_ptr<Assembly> assembly);

    // L'assembly di nome `nome` (senza ".dll", senza distinzione di maiuscole),
    // letto al primo uso; nullptr se il file non c'è. ErroreFormato se è guasto,
    // sistema::ErroreSistema se non si legge.
    // Il puntatore vive quanto il risolutore.
    const Assembly* assembly(std::string_view nome);

    // Risolve un indice TypeDef o TypeRef di `da`. (Le TypeSpec sono firme: le
    // risolve chi le legge.)
    RifTipo risolvi(const Assembly& da, IndiceCodificato indice);

    // Il tipo `nome_completo` come lo vede l'assembly `nome_assembly`: definito lì
    // o inoltrato altrove.
    RifTipo cerca(std::string_view nome_assembly, const std::string& nome_completo);

  private:
    RifTipo cerca_in(std::string_view nome_assembly, const std::string& nome_completo,
                     int profondita);
    RifTipo risolvi_riferimento(const Assembly& da, std::uint32_t riga, int profondita);

    std::unordered_map<std::string, std::filesystem::path> file_;
    std::unordered_map<std::string, std::unique_ptr<Assembly>> caricati_;
    // Riferimenti già risolti, per assembly e riga di TypeRef.
    std::unordered_map<const Assembly*, std::vector<std::optional<RifTipo>>> memoria_;
};

}  // namespace generatore
