#include "installa_gui/ponte_c.h"

#include <cstddef>
#include <string_view>

#include "piattaforma/base/errore.h"
#include "piattaforma/sistema/uscita.h"

namespace installa_gui::ponte_c {
namespace {

marvolen_testo testo_c(std::string_view s) {
    return marvolen_testo{s.data(), s.size()};
}

std::string testo_cpp(marvolen_testo t) {
    if (t.dati == nullptr || t.lunghezza == 0) return {};
    return std::string(t.dati, t.lunghezza);
}

// Lato libreria: gli argomenti letti dalla chiamata e il lavoro comune alle tre forme.
struct Servizio {
    const marvolen_chiamata* c;
    Cartella gioco;
    Avvisi avvisi;
    std::size_t iniziali = 0;

    explicit Servizio(const marvolen_chiamata* chiamata) : c(chiamata) {
        if (c->gioco_presente) gioco = testo_cpp(c->gioco);
        for (std::size_t i = 0; i < c->numero_avvisi; ++i)
            avvisi.push_back(testo_cpp(c->avvisi[i]));
        iniziali = avvisi.size();
    }

    void rendi_avvisi() const {
        if (c->avviso == nullptr) return;
        for (std::size_t i = iniziali; i < avvisi.size(); ++i)
            c->avviso(c->contesto, testo_c(avvisi[i]));
    }

    int rispondi(const std::optional<std::string>& r) const {
        if (!r) return MARVOLEN_NULLA;
        if (c->risposta) c->risposta(c->contesto, testo_c(*r));
        return MARVOLEN_TESTO;
    }

    template <typename F>
    int esegui(F&& lavoro) {
        try {
            int esito = MARVOLEN_NULLA;
            try {
                // Ciò che l'adattatore stampa torna alla finestra durante la chiamata.
                sistema::DeviaUscita uscita([this](std::string_view t) {
                    if (c->uscita) c->uscita(c->contesto, testo_c(t));
                });
                esito = rispondi(lavoro());
            } catch (const std::exception& e) {
                rendi_avvisi();
                const std::string tipo = tipo_guasto(e);
                const std::string messaggio = e.what();
                const std::string resoconto = resoconto_guasto(std::current_exception());
                if (c->guasto)
                    c->guasto(c->contesto, testo_c(tipo), testo_c(messaggio), testo_c(resoconto));
                return MARVOLEN_GUASTO;
            } catch (...) {
                rendi_avvisi();
                return MARVOLEN_INTERROTTA;
            }
            rendi_avvisi();
            return esito;
        } catch (...) {
            return MARVOLEN_INTERROTTA;
        }
    }
};

// Lato finestra: ciò che torna dai richiami.
struct Raccolta {
    std::optional<std::string> risposta;
    Avvisi* avvisi = nullptr;
    std::string tipo, messaggio, resoconto;
};

marvolen_chiamata prepara(Raccolta& r, const Cartella& gioco,
                          const std::vector<marvolen_testo>& avvisi) {
    marvolen_chiamata c{};
    c.contesto = &r;
    c.gioco_presente = gioco.has_value() ? 1 : 0;
    if (gioco) c.gioco = testo_c(*gioco);
    c.avvisi = avvisi.empty() ? nullptr : avvisi.data();
    c.numero_avvisi = avvisi.size();
    c.risposta = [](void* x, marvolen_testo t) {
        static_cast<Raccolta*>(x)->risposta = testo_cpp(t);
    };
    c.avviso = [](void* x, marvolen_testo t) {
        auto* dove = static_cast<Raccolta*>(x);
        if (dove->avvisi) dove->avvisi->push_back(testo_cpp(t));
    };
    c.guasto = [](void* x, marvolen_testo tipo, marvolen_testo messaggio,
                  marvolen_testo resoconto) {
        auto* dove = static_cast<Raccolta*>(x);
        dove->tipo = testo_cpp(tipo);
        dove->messaggio = testo_cpp(messaggio);
        dove->resoconto = testo_cpp(resoconto);
    };
    c.uscita = [](void*, marvolen_testo t) {
        sistema::scrivi(std::string_view(t.dati ? t.dati : "", t.dati ? t.lunghezza : 0));
    };
    return c;
}

std::optional<std::string> chiama(marvolen_operazione op, const Cartella& gioco, Avvisi* avvisi) {
    Raccolta r;
    r.avvisi = avvisi;
    std::vector<marvolen_testo> iniziali;
    if (avvisi)
        for (const auto& a : *avvisi) iniziali.push_back(testo_c(a));
    // Gli avvisi nuovi si raccolgono a parte: l'elenco iniziale non deve cambiare sotto
    // le viste appena prese.
    Avvisi nuovi;
    r.avvisi = avvisi ? &nuovi : nullptr;
    const marvolen_chiamata c = prepara(r, gioco, iniziali);
    const int esito = op(&c);
    if (avvisi) avvisi->insert(avvisi->end(), nuovi.begin(), nuovi.end());
    switch (esito) {
        case MARVOLEN_NULLA:
            return std::nullopt;
        case MARVOLEN_TESTO:
            return r.risposta.value_or(std::string());
        case MARVOLEN_GUASTO:
            throw GuastoAdattatore(r.tipo, r.messaggio, r.resoconto);
        default:
            throw InterruzioneAdattatore{};
    }
}

}  // namespace

int servi(const marvolen_chiamata* chiamata, const std::function<Cartella()>& operazione) {
    if (chiamata == nullptr) return MARVOLEN_INTERROTTA;
    try {
        Servizio s(chiamata);
        return s.esegui([&] { return operazione(); });
    } catch (...) {
        return MARVOLEN_INTERROTTA;
    }
}

int servi(const marvolen_chiamata* chiamata,
          const std::function<Risposta(const Cartella&, Avvisi&)>& operazione) {
    if (chiamata == nullptr) return MARVOLEN_INTERROTTA;
    try {
        Servizio s(chiamata);
        return s.esegui([&] { return operazione(s.gioco, s.avvisi); });
    } catch (...) {
        return MARVOLEN_INTERROTTA;
    }
}

int servi(const marvolen_chiamata* chiamata,
          const std::function<Risposta(const Cartella&)>& operazione) {
    if (chiamata == nullptr) return MARVOLEN_INTERROTTA;
    try {
        Servizio s(chiamata);
        return s.esegui([&] { return operazione(s.gioco); });
    } catch (...) {
        return MARVOLEN_INTERROTTA;
    }
}

Adattatore importa(const marvolen_adattatore_c* t) {
    if (t == nullptr)
        throw ErroreValore("l'adattatore non ha dato la sua tabella delle operazioni");
    // Una tabella di prima di controlla_diritti (più corta) vale ancora, senza di lei.
    constexpr std::size_t minima = offsetof(marvolen_adattatore_c, controlla_diritti);
    if (t->versione != MARVOLEN_ADATTATORE_VERSIONE || t->dimensione < minima)
        throw ErroreValore("l'adattatore è di un'altra versione (" + std::to_string(t->versione) +
                           ") rispetto a questo programma (" +
                           std::to_string(MARVOLEN_ADATTATORE_VERSIONE) + ")");
    if (t->installa == nullptr || t->disinstalla == nullptr)
        throw ErroreValore("l'adattatore non offre installa e disinstalla");
    Adattatore a;
    if (auto op = t->trova_gioco)
        a.trova_gioco = [op]() -> Cartella { return chiama(op, std::nullopt, nullptr); };
    if (auto op = t->controlla_gioco)
        a.controlla_gioco = [op](const Cartella& g, Avvisi& av) { return chiama(op, g, &av); };
    a.installa = [op = t->installa](const Cartella& g, Avvisi& av) { return chiama(op, g, &av); };
    a.disinstalla = [op = t->disinstalla](const Cartella& g) { return chiama(op, g, nullptr); };
    if (t->dimensione >= sizeof(marvolen_adattatore_c) && t->controlla_diritti != nullptr)
        a.controlla_diritti = [op = t->controlla_diritti](const Cartella& g, Avvisi& av) {
            return chiama(op, g, &av);
        };
    return a;
}

}  // namespace installa_gui::ponte_c
