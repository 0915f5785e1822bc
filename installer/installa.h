// L'installazione: l'unica operazione che cambia il gioco.
//
// Trova la cartella dei dati, controlla il pacchetto, decide da quali file intatti
// ricostruire (i file del gioco o le copie di sicurezza), verifica voce per voce
// l'inglese di quei file, ricostruisce i tre contenitori con la catena, confronta il
// risultato con l'edizione conosciuta, fa le copie di sicurezza, scrive i tre file
// insieme, li verifica sul disco e scrive il marcatore.
//
// Con il marcatore, prima chiede chi ha scritto i contenitori (provenienza.h): un
// aggiornamento a metà è un rifiuto che non tocca niente; un gioco che il negozio ha
// rimesso in inglese fa togliere il marcatore e le copie di sicurezza ormai inutili, e si
// ricostruisce dai file di adesso (anche se poi l'inglese cambiato fa rifiutare, lo stato
// non dice più che la traduzione c'è).
//
// Due regole valgono dall'inizio alla fine: niente del gioco si scrive prima che le
// copie di sicurezza siano al loro posto e verificate; i tre contenitori si scrivono
// insieme (scrittura.h), e un guasto a metà li rimette com'erano.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer/avanzamento.h"
#include "installer/lavoro.h"
#include "installer/operazioni.h"
#include "installer/rifiuto.h"

namespace installer {

// Ciò che il programma non cambia mai ma le prove e gli strumenti sì.
struct Opzioni {
    // Il pacchetto da usare; nulla = risorsa(PACCHETTO).
    std::optional<std::filesystem::path> pacchetto;
    // Le operazioni sui file (con la loro sonda).
    File file;
    // Attese fra i tentativi di togliere la cartella di lavoro; vuoto = dormire davvero.
    std::function<void(std::chrono::milliseconds)> aspetta;
    // Dove scrivere il genere della risposta (nullo: non serve a nessuno): `nessuno` quando
    // l'azione è riuscita, altrimenti il genere del rifiuto.
    TipoRifiuto* tipo_rifiuto = nullptr;
    // I fatti d'avanzamento (avanzamento.h); vuota: nessuno li ascolta.
    Avanza avanza;
};

// Installa la traduzione nel gioco `gioco` (la cartella dei dati o la radice; nulla o
// vuoto: nessuna cartella). Gli avvisi si aggiungono ad `avvisi` (nullo: si perdono),
// l'avanzamento va a `racconta` (vuoto: uscita standard). Risponde nulla se è riuscita,
// altrimenti il testo italiano che dice perché niente (o che cosa) è stato fatto. I
// guasti che i passi non prevedono (un file che non si legge, una copia di sicurezza che
// non si scrive, un pacchetto senza un membro che serve) arrivano a chi chiama. Due
// rifiuti escono come Rifiuto (rifiuto.h), con il loro genere: `occupato` quando un'altra
// esecuzione tiene il blocco della cartella dei dati (cartella_dati.h; non si è toccato
// niente) e `spazio` quando il disco non basta, prima di scrivere o a metà strada (il
// gioco resta com'era).
std::optional<std::string> installa(const std::optional<std::filesystem::path>& gioco,
                                    std::vector<std::string>* avvisi = nullptr,
                                    const Racconta& racconta = {}, const Opzioni& opzioni = {});

// La sola verifica: l'installazione fino al confronto con l'edizione conosciuta
// compreso, poi si ferma senza fare copie di sicurezza né scrivere; la cartella di
// lavoro si toglie. Risponde come installa (nulla: la traduzione si può installare).
// Se trova un lavoro interrotto non lo ripara: lo dice e si ferma. Prende il blocco come
// l'installazione e toglie solo gli avanzi di esecuzioni finite (cartella_dati.h).
std::optional<std::string> verifica(const std::optional<std::filesystem::path>& gioco,
                                    std::vector<std::string>* avvisi = nullptr,
                                    const Racconta& racconta = {}, const Opzioni& opzioni = {});

}  // namespace installer
