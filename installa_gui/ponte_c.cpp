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

// Lato libreria: i fatti tipizzati vanno al richiamo `fatto`, se la chiamata lo porta.
Fatti fatti_di(const marvolen_chiamata_tipizzata* t) {
    if (t->dimensione < sizeof(marvolen_chiamata_tipizzata) || t->fatto == nullptr) return {};
    return [t](const Fatto& f) {
        const std::string json = f.dump();
        t->fatto(t->base.contesto, testo_c(json));
    };
}

// Lato finestra: ciò che torna dai richiami.
struct Raccolta {
    std::optional<std::string> risposta;
    Avvisi* avvisi = nullptr;
    std::string tipo, messaggio, resoconto;
    const Fatti* fatti = nullptr;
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

// Chiama `op` (un'operazione di base o, con `tipizzata`, una del lato tipizzato) e dà la
// risposta; i guasti rinascono qui.
std::optional<std::string> chiama_con(marvolen_operazione op,
                                      marvolen_operazione_tipizzata tipizzata,
                                      const Cartella& gioco, Avvisi* avvisi, const Fatti* fatti) {
    Raccolta r;
    std::vector<marvolen_testo> iniziali;
    if (avvisi)
        for (const auto& a : *avvisi) iniziali.push_back(testo_c(a));
    // Gli avvisi nuovi si raccolgono a parte: l'elenco iniziale non deve cambiare sotto
    // le viste appena prese.
    Avvisi nuovi;
    r.avvisi = avvisi ? &nuovi : nullptr;
    r.fatti = fatti;
    int esito = MARVOLEN_INTERROTTA;
    if (tipizzata) {
        marvolen_chiamata_tipizzata t{};
        t.dimensione = sizeof(marvolen_chiamata_tipizzata);
        t.base = prepara(r, gioco, iniziali);
        t.fatto = [](void* x, marvolen_testo json) {
            auto* dove = static_cast<Raccolta*>(x);
            if (dove->fatti == nullptr || !*dove->fatti) return;
            // Un fatto che non si legge si perde: è solo un di più per chi mostra.
            try {
                (*dove->fatti)(nlohmann::ordered_json::parse(testo_cpp(json)));
            } catch (...) {
            }
        };
        esito = tipizzata(&t);
    } else {
        const marvolen_chiamata c = prepara(r, gioco, iniziali);
        esito = op(&c);
    }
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

std::optional<std::string> chiama(marvolen_operazione op, const Cartella& gioco, Avvisi* avvisi) {
    return chiama_con(op, nullptr, gioco, avvisi, nullptr);
}

// La parte del lato tipizzato che questa tabella porta, o nulla.
const marvolen_tipizzate* tipizzate_di(const marvolen_adattatore_c* t) {
    constexpr std::size_t fine = offsetof(marvolen_adattatore_c, tipizzate) + sizeof(t->tipizzate);
    if (t->dimensione < fine || t->tipizzate == nullptr) return nullptr;
    const marvolen_tipizzate* p = t->tipizzate;
    if (p->versione != MARVOLEN_TIPIZZATE_VERSIONE || p->dimensione < sizeof(marvolen_tipizzate) ||
        p->situazione == nullptr || p->installa == nullptr || p->disinstalla == nullptr)
        return nullptr;
    return p;
}

}  // namespace

int servi(const marvolen_chiamata_tipizzata* chiamata,
          const std::function<std::optional<Fatto>(const Cartella&)>& operazione) {
    if (chiamata == nullptr || chiamata->dimensione < sizeof(marvolen_chiamata_tipizzata))
        return MARVOLEN_INTERROTTA;
    try {
        Servizio s(&chiamata->base);
        return s.esegui([&]() -> Risposta {
            const auto r = operazione(s.gioco);
            if (!r) return std::nullopt;
            return r->dump();
        });
    } catch (...) {
        return MARVOLEN_INTERROTTA;
    }
}

int servi(const marvolen_chiamata_tipizzata* chiamata,
          const std::function<Risposta(const Cartella&, Avvisi&, const Fatti&)>& operazione) {
    if (chiamata == nullptr || chiamata->dimensione < sizeof(marvolen_chiamata_tipizzata))
        return MARVOLEN_INTERROTTA;
    try {
        Servizio s(&chiamata->base);
        const Fatti fatti = fatti_di(chiamata);
        return s.esegui([&] { return operazione(s.gioco, s.avvisi, fatti); });
    } catch (...) {
        return MARVOLEN_INTERROTTA;
    }
}

int servi(const marvolen_chiamata_tipizzata* chiamata,
          const std::function<Risposta(const Cartella&, const Fatti&)>& operazione) {
    if (chiamata == nullptr || chiamata->dimensione < sizeof(marvolen_chiamata_tipizzata))
        return MARVOLEN_INTERROTTA;
    try {
        Servizio s(&chiamata->base);
        const Fatti fatti = fatti_di(chiamata);
        return s.esegui([&] { return operazione(s.gioco, fatti); });
    } catch (...) {
        return MARVOLEN_INTERROTTA;
    }
}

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
    constexpr std::size_t con_diritti =
        offsetof(marvolen_adattatore_c, controlla_diritti) + sizeof(t->controlla_diritti);
    if (t->dimensione >= con_diritti && t->controlla_diritti != nullptr)
        a.controlla_diritti = [op = t->controlla_diritti](const Cartella& g, Avvisi& av) {
            return chiama(op, g, &av);
        };
    if (const marvolen_tipizzate* p = tipizzate_di(t)) {
        a.situazione = [op = p->situazione](const Cartella& g) -> std::optional<Fatto> {
            const auto r = chiama_con(nullptr, op, g, nullptr, nullptr);
            if (!r) return std::nullopt;
            return nlohmann::ordered_json::parse(*r);
        };
        a.installa_tipizzata = [op = p->installa](const Cartella& g, Avvisi& av, const Fatti& f) {
            return chiama_con(nullptr, op, g, &av, &f);
        };
        a.disinstalla_tipizzata = [op = p->disinstalla](const Cartella& g, const Fatti& f) {
            return chiama_con(nullptr, op, g, nullptr, &f);
        };
    }
    return a;
}

}  // namespace installa_gui::ponte_c
