// La pazienza dei blocchi fra processi (blocco_*.cpp, istanza_*.cpp): un tentativo ripetuto
// a piccoli passi finché riesce o finché la pazienza è passata. Un solo ciclo per tutte le
// piattaforme: ciò che cambia fra loro è il tentativo.
#pragma once

#include <chrono>
#include <thread>

namespace sistema::dettaglio {

// Il passo fra due tentativi: abbastanza corto da non far aspettare chi arriva mentre un
// controllo in sola lettura finisce, abbastanza lungo da non occupare il processore.
inline constexpr std::chrono::milliseconds PASSO_RIPROVA{25};

// Chiama `tentativo(ultimo)` finché dà un valore (vero nel senso di `if`): quello è il
// risultato. `ultimo` è vero per il tentativo fatto a pazienza finita, sempre almeno uno;
// se anche quello non dà niente il risultato è il valore vuoto del tipo. Un guasto del
// tentativo passa a chi chiama. Con pazienza zero il tentativo è uno solo.
template <class Tentativo>
auto riprova_con_pazienza(std::chrono::milliseconds pazienza, Tentativo&& tentativo)
    -> decltype(tentativo(false)) {
    const auto fine = std::chrono::steady_clock::now() + pazienza;
    for (;;) {
        const bool ultimo = std::chrono::steady_clock::now() >= fine;
        if (auto r = tentativo(ultimo)) return r;
        if (ultimo) return {};
        std::this_thread::sleep_for(PASSO_RIPROVA);
    }
}

}  // namespace sistema::dettaglio
