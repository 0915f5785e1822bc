// Il segno che un programma è già aperto per questo utente: chi lo prende è la sola istanza
// del programma `nome`, finché non lo lascia o finisce. Il sistema lo lascia da sé quando
// il processo muore, anche ucciso di colpo: un segno rimasto non ferma mai l'avvio dopo.
//  - POSIX: flock(LOCK_EX) sul file `nome`.blocco in $XDG_RUNTIME_DIR (solo dell'utente);
//    quando manca o non è un percorso assoluto, in una cartella nostra con i diritti 0700
//    sotto la cache dell'utente ($XDG_CACHE_HOME, o ~/.cache) / `nome`.
//  - Windows: il mutex con nome Local\`nome` (lo spazio dei nomi della sessione: un altro
//    utente, in un'altra sessione, ha il suo). Un mutex che esiste ma non si apre (creato
//    da un'istanza con altri diritti, come quella avviata come amministratore) è di
//    un'altra istanza.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace sistema {

class IstanzaUnica {
  public:
    // Prende il segno di `nome`, riprovando fino a `pazienza` mentre un'altra istanza lo
    // tiene. Nulla quando alla fine è ancora di un'altra. Un guasto del sistema (la
    // cartella del segno che non si crea, un mutex che non si crea per un motivo diverso
    // da un'altra istanza) è un ErroreSistema.
    // REQUIRES: `nome` non vuoto, fatto solo di lettere e cifre ASCII, '-', '_' e '.',
    // senza "..". Su Windows il segno è del filo che l'ha preso: si lascia sullo stesso
    // filo (il mutex di un filo che già lo tiene si riprende: due istanze dello stesso
    // processo si provano da due fili).
    static std::optional<IstanzaUnica> prendi(const std::string& nome,
                                              std::chrono::milliseconds pazienza);

    ~IstanzaUnica();
    IstanzaUnica(IstanzaUnica&&) noexcept;
    IstanzaUnica& operator=(IstanzaUnica&&) noexcept;
    IstanzaUnica(const IstanzaUnica&) = delete;
    IstanzaUnica& operator=(const IstanzaUnica&) = delete;

    struct Stato;

  private:
    explicit IstanzaUnica(std::unique_ptr<Stato> stato);
    std::unique_ptr<Stato> stato_;
};

}  // namespace sistema
