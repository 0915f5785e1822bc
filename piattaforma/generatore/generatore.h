// Il generatore degli alberi di tipo delle classi di script di un gioco Unity
// 2021.3, letti dagli assembly gestiti della sua cartella Managed.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "piattaforma/asset/nodo_tipo.h"
#include "piattaforma/base/errore.h"

namespace generatore {

class Risolutore;
class Regole;

class Generatore : public asset::FonteAlberi {
  public:
    // Un generatore per la versione di Unity `versione_unity` (per esempio
    // "2021.3.30f1"). Le regole sono quelle della 2021.3: ErroreValore per
    // un'altra versione.
    explicit Generatore(std::string versione_unity);
    ~Generatore() override;

    Generatore(const Generatore&) = delete;
    Generatore& operator=(const Generatore&) = delete;

    const std::string& versione_unity() const { return versione_; }

    // Prepara la lettura degli assembly del gioco con radice `radice`: la cartella
    // Managed dentro l'unica cartella il cui nome finisce in "_Data". Gli assembly
    // si leggono poi uno alla volta, quando servono. ErroreValore se la cartella
    // non c'è, sistema::ErroreSistema se il sistema non la lascia leggere; un
    // secondo caricamento sostituisce il primo e ne scorda gli alberi.
    void carica_gioco(const std::filesystem::path& radice);

    // L'albero della classe `classe_completa` ("Spazio.Nome", o "Nome" senza
    // spazio dei nomi; "Spazio.Esterno/Interno" per una classe annidata)
    // dell'assembly `assembly` (nome senza ".dll"). nullptr se la classe non
    // c'è, non è uno script o la sua forma non si può dire con certezza (per
    // esempio perché usa [SerializeReference]). Ogni albero si costruisce una
    // volta sola per generatore. ErroreValore prima di carica_gioco; ErroreFormato
    // se un assembly che serve è guasto; sistema::ErroreSistema se non si legge.
    asset::AlberoTipo nodi(const std::string& assembly,
                           const std::string& classe_completa) override;

  private:
    std::string versione_;
    std::unique_ptr<Risolutore> risolutore_;
    std::unique_ptr<Regole> regole_;
    std::map<std::pair<std::string, std::string>, asset::AlberoTipo> alberi_;
};

// La cartella Managed del gioco con radice `radice`, o ErroreValore con un
// messaggio in italiano se non si trova; sistema::ErroreSistema se il sistema non
// lascia leggere la cartella del gioco.
std::filesystem::path cartella_managed(const std::filesystem::path& radice);

}  // namespace generatore
