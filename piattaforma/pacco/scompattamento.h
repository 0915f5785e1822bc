// La cartella di scompattamento: una cartella nuova e privata nella cartella temporanea
// dell'utente, dove il programma impacchettato scompatta i suoi file di dati a ogni avvio
// e che toglie quando finisce, anche dopo un guasto.
//
// Regola degli avanzi. Il nome di ogni cartella è
//     <prefisso><pid>-<inizio>-<8 cifre esadecimali casuali>
// dove pid e inizio identificano il processo che l'ha creata: il suo numero e l'istante
// in cui il sistema l'ha avviato (su Linux il campo starttime di /proc/<pid>/stat, su
// Windows l'ora di creazione di GetProcessTimes). Un processo ucciso non toglie la sua
// cartella; la toglie l'avvio successivo: ogni cartella con il prefisso il cui processo
// è certamente finito (nessun processo con quel numero, oppure uno avviato in un altro
// istante: il numero è stato riusato) è un avanzo e si toglie. La cartella di un processo
// ancora vivo non si tocca mai, nemmeno quando due copie del programma girano insieme;
// nemmeno quella di un processo di cui il sistema non dice nulla (accesso negato). Un
// nome con il prefisso che non segue la forma non è nostro e resta dov'è. Il pid e
// l'istante sono fissati prima che la cartella esista, quindi non c'è un momento in cui
// una cartella viva sembri un avanzo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pacco {

struct IdentitaProcesso {
    std::uint64_t pid = 0;
    std::uint64_t inizio = 0;
};

// Il processo in corso. Un guasto nel leggerne l'istante d'avvio è un ErroreSistema.
IdentitaProcesso questo_processo();

// Vero solo quando è certo che il processo `p` non c'è più: nessun processo con quel
// numero, o uno avviato in un istante diverso. Non lancia.
bool processo_finito(const IdentitaProcesso& p) noexcept;

// La cartella temporanea dell'utente: TMPDIR (poi /tmp) su POSIX, GetTempPathW (TMP, poi
// TEMP, poi la cartella dell'utente) su Windows. Non controlla che esista.
std::filesystem::path cartella_temporanea_utente();

// Il nome della cartella di scompattamento di `p` con il prefisso e il suffisso casuale;
// e, al contrario, il processo che un nome dichiara (nulla se il nome non ha la forma).
std::string nome_cartella(std::string_view prefisso, const IdentitaProcesso& p,
                          std::string_view casuale);
std::optional<IdentitaProcesso> processo_del_nome(std::string_view prefisso, std::string_view nome);

// Otto cifre esadecimali minuscole casuali, diverse per ogni chiamata e per ogni filo: la
// parte casuale di ogni nome con il processo dentro.
std::string cifre_casuali();

// Crea in `base` una cartella nuova, privata su POSIX, che segue la regola in testa
// (<prefisso><pid>-<inizio>-<8 cifre>) e ne dà il percorso: chi la riceve la toglie. La
// prima volta per ogni `prefisso` e `base` in questo processo toglie prima gli avanzi di
// processi finiti. Un guasto del sistema è un ErroreSistema.
std::filesystem::path crea_cartella_del_processo(std::string_view prefisso,
                                                 const std::filesystem::path& base);

// Toglie da `base` gli avanzi con il `prefisso` (la regola in testa) e dà quelli che
// ha tolto. Una cartella che non si lascia togliere resta, senza guasto: ci riproverà
// l'avvio successivo. Una `base` che non si può elencare non ne ha.
std::vector<std::filesystem::path> togli_avanzi(const std::filesystem::path& base,
                                                std::string_view prefisso);

// La cartella di scompattamento di questo processo. Il costruttore toglie gli avanzi,
// poi crea la cartella nuova (leggibile solo dal proprietario su POSIX; su Windows la
// cartella temporanea dell'utente è già sua) in cartella_temporanea_utente(). Una
// cartella temporanea che non esiste, non è una cartella o non è scrivibile: ErroreSistema
// "non riesco a creare <percorso>: <motivo>".
class CartellaScompattamento {
  public:
    explicit CartellaScompattamento(std::string_view prefisso);
    // La stessa cosa in `base` invece della cartella temporanea dell'utente.
    CartellaScompattamento(std::string_view prefisso, const std::filesystem::path& base);
    // Toglie la cartella se togli() non l'ha già fatto, tacendo un guasto.
    ~CartellaScompattamento();
    CartellaScompattamento(const CartellaScompattamento&) = delete;
    CartellaScompattamento& operator=(const CartellaScompattamento&) = delete;

    const std::filesystem::path& percorso() const { return percorso_; }

    // Toglie la cartella con tutto ciò che contiene (riprovando per qualche secondo, se un
    // antivirus tiene aperto un file); nulla se è andata, altrimenti il testo del guasto,
    // da riferire: la cartella resta e la toglierà un avvio successivo.
    std::optional<std::string> togli();

  private:
    std::filesystem::path percorso_;
    bool tolta_ = false;
};

namespace dettaglio {
// Crea la cartella `percorso` che non deve esistere, privata su POSIX. Falso se esiste
// già; ogni altro guasto è un ErroreSistema.
bool crea_cartella_privata(const std::filesystem::path& percorso);
}  // namespace dettaglio

}  // namespace pacco
