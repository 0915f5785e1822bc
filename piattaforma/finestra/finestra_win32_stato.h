// Lo stato della finestra su Windows e ciò che i due file dello strato si passano:
// finestra_win32.cpp (il motore, la finestra, il ciclo dei messaggi, il contratto) e
// finestra_win32_vista.cpp (la vista web: il ponte, le navigazioni, la preparazione del
// controllore). Solo per quei due file.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "piattaforma/finestra/classe_win32.h"
#include "piattaforma/finestra/com_win32.h"
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/finestra/webview2_win32.h"

// Le interfacce COM non hanno un distruttore virtuale: l'oggetto si distrugge da sé in
// Release(), con il suo tipo vero.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace finestra::win32 {

namespace wv = webview2;
using com::Rif;

inline constexpr UINT MSG_LAVORO = WM_APP + 1;  // c'è lavoro nelle code
inline constexpr UINT_PTR TIMER_PAGINA = 1;     // Opzioni::attesa_pagina è scaduta
// Il nome della classe, con cui anche una seconda istanza trova la finestra aperta.
inline constexpr const wchar_t* CLASSE = CLASSE_FINESTRA;

// Una scelta di cartella chiesta da un altro filo.
struct RichiestaCartella {
    std::wstring titolo;
    std::promise<std::vector<std::string>> esito;
};

struct Stato {
    // Toccati solo dal filo della finestra.
    Opzioni opzioni;
    HWND hwnd = nullptr;
    HBRUSH pennello = nullptr;
    COLORREF sfondo = RGB(0x0d, 0x09, 0x17);
    Rif<wv::ICoreWebView2Controller> controllore;
    Rif<wv::ICoreWebView2> vista;
    bool pronta = false;                // la vista web c'è e la pagina è affidata
    bool navigazione_iniziale = false;  // la navigazione di NavigateToString è attesa
    // La prima navigazione (la pagina) è compiuta: da qui i copioni raggiungono la
    // pagina e non un documento vuoto che sta per essere sostituito.
    bool pagina_caricata = false;
    // La finestra si è chiusa da sé: la pagina non è arrivata in Opzioni::attesa_pagina.
    bool pagina_mancata = false;
    HRESULT guasto_creazione = S_OK;
    std::string azione_guasta;
    // Il guasto è nel creare l'ambiente o il controllore: un secondo tentativo con un
    // ambiente nuovo può riuscire.
    bool guasto_ritentabile = false;
    DWORD filo = 0;

    // Condivisi fra i fili.
    std::mutex serratura;
    std::atomic<HWND> aperta{nullptr};
    std::deque<std::string> copioni;
    std::deque<std::shared_ptr<RichiestaCartella>> cartelle;
    // Le chiamate del ponte in corso.
    std::mutex serratura_chiamate;
    std::condition_variable fine_chiamata;
    int chiamate = 0;
};

// Lo stato del processo (una finestra sola), creato alla prima chiamata e mai distrutto:
// i fili del ponte possono sopravvivere alla finestra.
Stato& stato();

// Sul filo della finestra: esegue i copioni in coda, nell'ordine in cui sono arrivati,
// quando la pagina è caricata; prima restano in coda.
void esegui_copioni_in_coda();

// La vista web riempie l'interno della finestra.
void adatta_vista();

// Un guasto della preparazione; `ritentabile` quando è nel creare l'ambiente o il
// controllore.
void segna_guasto(HRESULT hr, const char* azione, bool ritentabile = false);

// Sul filo della finestra: il controllore è pronto; si prepara la vista (impostazioni,
// gestori degli eventi, ponte) e le si affida la pagina. Un guasto va in segna_guasto.
HRESULT controllore_creato(HRESULT esito, wv::ICoreWebView2Controller* controllore);

}  // namespace finestra::win32
