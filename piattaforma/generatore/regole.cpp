#include "piattaforma/generatore/regole.h"

#include <algorithm>

#include "piattaforma/generatore/tipi_motore.h"

namespace generatore {

namespace {

using asset::FLAG_ALLINEA;
using asset::NodoTipo;

// Segnala che la forma di una classe non si può dire con certezza: la richiesta
// dell'albero risponde nullptr.
struct NonDeterminabile {};

const char* const LISTA = "System.Collections.Generic.List`1";

// Nome di Unity e misura in byte dei primitivi che si salvano. Un char di C#
// occupa due byte: Unity lo scrive come un intero senza segno di 16 bit.
struct Primitivo {
    const char* nome;
    int misura;
};

bool primitivo(std::uint8_t codice, Primitivo* p) {
    switch (codice) {
        case elemento::BOOLEAN:
            *p = {"bool", 1};
            return true;
        case elemento::CHAR:
            *p = {"UInt16", 2};
            return true;
        case elemento::I1:
            *p = {"SInt8", 1};
            return true;
        case elemento::U1:
            *p = {"UInt8", 1};
            return true;
        case elemento::I2:
            *p = {"SInt16", 2};
            return true;
        case elemento::U2:
            *p = {"UInt16", 2};
            return true;
        case elemento::I4:
            *p = {"int", 4};
            return true;
        case elemento::U4:
            *p = {"unsigned int", 4};
            return true;
        case elemento::I8:
            *p = {"SInt64", 8};
            return true;
        case elemento::U8:
            *p = {"UInt64", 8};
            return true;
        case elemento::R4:
            *p = {"float", 4};
            return true;
        case elemento::R8:
            *p = {"double", 8};
            return true;
        default:
            return false;
    }
}

// I primitivi che una firma può nominare anche come tipo con nome.
std::uint8_t primitivo_per_nome(const std::string& nome) {
    static const std::pair<const char*, std::uint8_t> tabella[] = {
        {"System.Boolean", elemento::BOOLEAN}, {"System.Char", elemento::CHAR},
        {"System.SByte", elemento::I1},        {"System.Byte", elemento::U1},
        {"System.Int16", elemento::I2},        {"System.UInt16", elemento::U2},
        {"System.Int32", elemento::I4},        {"System.UInt32", elemento::U4},
        {"System.Int64", elemento::I8},        {"System.UInt64", elemento::U8},
        {"System.Single", elemento::R4},       {"System.Double", elemento::R8},
        {"System.String", elemento::STRING},   {"System.Object", elemento::OBJECT},
    };
    for (const auto& [n, c] : tabella) {
        if (nome == n) return c;
    }
    return 0;
}

bool classe_del_motore(const std::string& nome) {
    return nome == "UnityEngine.Object" || nome == "UnityEngine.Component" ||
           nome == "UnityEngine.Behaviour" || nome == "UnityEngine.MonoBehaviour" ||
           nome == "UnityEngine.ScriptableObject";
}

// Il nome semplice di un tipo, senza spazio dei nomi né tipi che lo contengono.
std::string nome_semplice(const std::string& completo) {
    std::size_t barra = completo.rfind('/');
    if (barra != std::string::npos) return completo.substr(barra + 1);
    std::size_t punto = completo.rfind('.');
    return punto == std::string::npos ? completo : completo.substr(punto + 1);
}

// Un buffer a misura fissa (`fixed T nome[N]` in una struttura): il compilatore ne fa
// una struttura annidata con il solo campo FixedElementField.
bool buffer_fisso(const Assembly& a, const TipoDefinito& def) {
    for (std::uint32_t p = def.primo_campo; p < def.fine_campi; ++p) {
        if (a.campo(p).nome == "FixedElementField") return true;
    }
    return false;
}

std::size_t conta_nodi(const NodoTipo& n) {
    std::size_t c = 1;
    for (const NodoTipo& f : n.figli) c += conta_nodi(f);
    return c;
}

}  // namespace

RifTipo Regole::rif_base(const Assembly& a, IndiceCodificato base) {
    if (base.riga == 0) return RifTipo{RifTipo::Genere::Sistema, nullptr, 0, ""};
    if (base.tabella == Tabella::TypeSpec) {
        // Una base generica: conta la definizione, non gli argomenti.
        VistaByte blob = a.blob_typespec(base.riga);
        Firma f =
            leggi_specifica_tipo(blob, a.nome_file() + ", TypeSpec " + std::to_string(base.riga));
        if (f.codice != elemento::GENERICINST && f.codice != elemento::CLASS)
            return RifTipo{RifTipo::Genere::Sistema, nullptr, 0, ""};
        return risolutore_.risolvi(a, a.metadati().scomponi(Codice::TypeDefOrRef, f.tipo, 0));
    }
    return risolutore_.risolvi(a, base);
}

const Regole::Info& Regole::info(const RifTipo& r) {
    auto chiave = std::make_pair(r.assembly, r.riga);
    auto it = info_.find(chiave);
    if (it != info_.end()) return it->second;
    Info i;
    const TipoDefinito& def = r.assembly->tipo(r.riga);
    RifTipo base = rif_base(*r.assembly, def.base);
    if (base.nome == "System.Enum") {
        i.genere = Info::Genere::Enum;
    } else if (base.nome == "System.ValueType") {
        i.genere = Info::Genere::Struttura;
    } else if (base.nome == "System.MulticastDelegate" || base.nome == "System.Delegate") {
        i.genere = Info::Genere::Delegato;
    }
    // Risale la catena fino a UnityEngine.Object o alla fine.
    RifTipo x = r;
    for (int passi = 0;; ++passi) {
        if (passi > LIMITE_EREDITA) {
            throw ErroreFormato(r.assembly->nome_file() + ": catena delle basi di " + r.nome +
                                " oltre " + std::to_string(LIMITE_EREDITA) + " livelli o in ciclo");
        }
        if (x.genere == RifTipo::Genere::Mancante) {
            i.mancante = true;
            break;
        }
        if (x.genere != RifTipo::Genere::Definito) break;
        if (x.nome == "UnityEngine.MonoBehaviour" || x.nome == "UnityEngine.ScriptableObject") {
            i.script = passi > 0;
        }
        if (x.nome == "UnityEngine.Object") {
            i.oggetto_unity = true;
            break;
        }
        x = rif_base(*x.assembly, x.assembly->tipo(x.riga).base);
    }
    return info_.emplace(chiave, i).first->second;
}

std::uint8_t Regole::sottostante(const RifTipo& r) {
    const TipoDefinito& def = r.assembly->tipo(r.riga);
    for (std::uint32_t p = def.primo_campo; p < def.fine_campi; ++p) {
        const CampoDefinito& c = r.assembly->campo(p);
        if (c.flag & campo::STATICO) continue;
        Firma f = leggi_firma_campo(r.assembly->metadati().blob(c.firma),
                                    r.assembly->contesto_blob(c.firma));
        return f.codice;
    }
    return 0;
}

Regole::Tipo Regole::da_rif(RifTipo r) {
    Tipo t;
    if (r.genere == RifTipo::Genere::Mancante) {
        t.genere = Tipo::Genere::Mancante;
    } else if (r.genere == RifTipo::Genere::Sistema) {
        std::uint8_t p = primitivo_per_nome(r.nome);
        if (p == elemento::STRING) {
            t.genere = Tipo::Genere::Stringa;
        } else if (p == elemento::OBJECT) {
            t.genere = Tipo::Genere::NonSalvato;
        } else if (p != 0) {
            t.genere = Tipo::Genere::Primitivo;
            t.elemento = p;
        } else {
            t.genere = Tipo::Genere::Sistema;
        }
    } else {
        t.genere = Tipo::Genere::Definito;
    }
    t.rif = std::move(r);
    return t;
}

Regole::Tipo Regole::da_indice(const Assembly& a, std::uint32_t codificato,
                               const std::vector<Tipo>& argomenti, int profondita) {
    IndiceCodificato i = a.metadati().scomponi(Codice::TypeDefOrRef, codificato, 0);
    if (i.riga == 0) return Tipo{};
    if (i.tabella == Tabella::TypeSpec) {
        if (profondita > LIMITE_ANNIDAMENTO_FIRMA)
            throw ErroreFormato(a.nome_file() + ": specifiche di tipo annidate oltre il limite");
        Firma f = leggi_specifica_tipo(a.blob_typespec(i.riga),
                                       a.nome_file() + ", TypeSpec " + std::to_string(i.riga));
        return da_firma(f, a, argomenti, profondita + 1);
    }
    return da_rif(risolutore_.risolvi(a, i));
}

Regole::Tipo Regole::da_firma(const Firma& f, const Assembly& a, const std::vector<Tipo>& argomenti,
                              int profondita) {
    Tipo t;
    Primitivo p;
    if (primitivo(f.codice, &p)) {
        t.genere = Tipo::Genere::Primitivo;
        t.elemento = f.codice;
        return t;
    }
    switch (f.codice) {
        case elemento::STRING:
            t.genere = Tipo::Genere::Stringa;
            return t;
        case elemento::CLASS:
        case elemento::VALUETYPE:
            return da_indice(a, f.tipo, argomenti, profondita);
        case elemento::GENERICINST: {
            t = da_indice(a, f.tipo, argomenti, profondita);
            if (t.genere != Tipo::Genere::Definito && t.genere != Tipo::Genere::Sistema) return t;
            t.argomenti.reserve(f.argomenti.size());
            for (const Firma& g : f.argomenti)
                t.argomenti.push_back(da_firma(g, a, argomenti, profondita + 1));
            return t;
        }
        case elemento::VAR:
            if (f.numero < argomenti.size()) return argomenti[f.numero];
            return t;
        case elemento::SZARRAY:
            t.genere = Tipo::Genere::Array;
            t.argomenti.push_back(da_firma(f.argomenti.at(0), a, argomenti, profondita + 1));
            return t;
        default:
            // object, MVAR, array a più dimensioni, puntatori, riferimenti, IntPtr.
            return t;
    }
}

Regole::Tipo Regole::base_di(const Tipo& t) {
    const TipoDefinito& def = t.rif.assembly->tipo(t.rif.riga);
    if (def.base.riga == 0) return Tipo{};
    std::uint32_t codificato = (def.base.riga << 2) | (def.base.tabella == Tabella::TypeDef   ? 0u
                                                       : def.base.tabella == Tabella::TypeRef ? 1u
                                                                                              : 2u);
    return da_indice(*t.rif.assembly, codificato, t.argomenti, 0);
}

NodoTipo& Regole::aggiungi(std::vector<NodoTipo>& uscita, int livello, std::string tipo,
                           std::string nome, std::uint32_t flag) {
    if (++nodi_ > LIMITE_NODI) {
        throw ErroreValore("l'albero di tipo supera " + std::to_string(LIMITE_NODI) +
                           " nodi: una classe serializzabile contiene troppe volte se stessa");
    }
    NodoTipo n;
    n.livello = livello;
    n.tipo = std::move(tipo);
    n.nome = std::move(nome);
    n.flag = flag;
    uscita.push_back(std::move(n));
    return uscita.back();
}

void Regole::campi_del_tipo(const Tipo& t, int livello, int profondita,
                            std::vector<NodoTipo>& uscita) {
    const Assembly& a = *t.rif.assembly;
    const TipoDefinito& def = a.tipo(t.rif.riga);
    for (std::uint32_t p = def.primo_campo; p < def.fine_campi; ++p) {
        const CampoDefinito& c = a.campo(p);
        if (c.flag & (campo::STATICO | campo::COSTANTE)) continue;
        if (c.flag & campo::NON_SERIALIZZATO) continue;
        // I valori per riferimento finiscono in coda all'oggetto in una forma che
        // un albero di tipo non descrive: la classe non si indovina.
        if (c.marche & marca::SERIALIZE_REFERENCE) throw NonDeterminabile{};
        if (c.flag & campo::SOLA_LETTURA) continue;
        bool pubblico = (c.flag & campo::ACCESSO) == campo::PUBBLICO;
        if (!pubblico && !(c.marche & marca::SERIALIZE_FIELD)) continue;
        Firma f = leggi_firma_campo(a.metadati().blob(c.firma), a.contesto_blob(c.firma));
        Tipo tipo = da_firma(f, a, t.argomenti, 0);
        // Unity salva i buffer a misura fissa, ma in una forma che nessun albero
        // pubblicato mostra: meglio nessun albero che uno che legge male.
        if (tipo.genere == Tipo::Genere::Definito &&
            buffer_fisso(*tipo.rif.assembly, tipo.rif.assembly->tipo(tipo.rif.riga)))
            throw NonDeterminabile{};
        emetti(tipo, std::string(c.nome), livello, profondita, false, uscita);
    }
}

void Regole::campi_della_catena(const std::vector<Tipo>& catena, int livello, int profondita,
                                std::vector<NodoTipo>& uscita) {
    // La catena va dalla classe alle basi; i campi si scrivono dalla base più esterna.
    for (auto it = catena.rbegin(); it != catena.rend(); ++it)
        campi_del_tipo(*it, livello, profondita, uscita);
}

bool Regole::emetti_vettore(const Tipo& elem, const std::string& nome, int livello, int profondita,
                            std::vector<NodoTipo>& uscita) {
    // Niente array di array né liste di liste.
    if (elem.genere == Tipo::Genere::Array) return false;
    if (elem.genere == Tipo::Genere::Sistema && elem.rif.nome == LISTA) return false;
    std::vector<NodoTipo> dato;
    if (!emetti(elem, "data", livello + 2, profondita, true, dato)) return false;
    NodoTipo& v = aggiungi(uscita, livello, "vector", nome, 0);
    NodoTipo array;
    array.livello = livello + 1;
    array.tipo = "Array";
    array.nome = "Array";
    array.flag = FLAG_ALLINEA;
    NodoTipo dimensione;
    dimensione.livello = livello + 2;
    dimensione.tipo = "int";
    dimensione.nome = "size";
    array.figli.push_back(std::move(dimensione));
    array.figli.push_back(std::move(dato.at(0)));
    nodi_ += 2;
    v.figli.push_back(std::move(array));
    return true;
}

bool Regole::emetti(const Tipo& t, const std::string& nome, int livello, int profondita,
                    bool elemento, std::vector<NodoTipo>& uscita) {
    switch (t.genere) {
        case Tipo::Genere::Primitivo: {
            Primitivo p;
            if (!primitivo(t.elemento, &p)) return false;
            // Dopo un campo più stretto di 4 byte Unity riallinea; gli elementi
            // di un array invece stanno uno dopo l'altro.
            aggiungi(uscita, livello, p.nome, nome, (p.misura < 4 && !elemento) ? FLAG_ALLINEA : 0);
            return true;
        }
        case Tipo::Genere::Stringa: {
            NodoTipo& s = aggiungi(uscita, livello, "string", nome, 0);
            NodoTipo array;
            array.livello = livello + 1;
            array.tipo = "Array";
            array.nome = "Array";
            array.flag = FLAG_ALLINEA;
            NodoTipo dimensione;
            dimensione.livello = livello + 2;
            dimensione.tipo = "int";
            dimensione.nome = "size";
            NodoTipo dato;
            dato.livello = livello + 2;
            dato.tipo = "char";
            dato.nome = "data";
            array.figli.push_back(std::move(dimensione));
            array.figli.push_back(std::move(dato));
            s.figli.push_back(std::move(array));
            nodi_ += 3;
            return true;
        }
        case Tipo::Genere::Array:
            return emetti_vettore(t.argomenti.at(0), nome, livello, profondita, uscita);
        case Tipo::Genere::Sistema:
            if (t.rif.nome == LISTA && t.argomenti.size() == 1)
                return emetti_vettore(t.argomenti[0], nome, livello, profondita, uscita);
            return false;
        case Tipo::Genere::Mancante:
            throw NonDeterminabile{};
        case Tipo::Genere::NonSalvato:
            return false;
        case Tipo::Genere::Definito:
            break;
    }

    const std::string& completo = t.rif.nome;
    if (const NodoTipo* modello = modello_motore(completo)) {
        NodoTipo copia = copia_a_livello(*modello, livello, nome);
        nodi_ += conta_nodi(copia);
        uscita.push_back(std::move(copia));
        return true;
    }
    const Info& i = info(t.rif);
    if (i.mancante) throw NonDeterminabile{};
    if (i.oggetto_unity) {
        // Le classi di script si nominano con "$" davanti, quelle native no.
        std::string classe = (i.script ? "$" : "") + nome_semplice(completo);
        NodoTipo& ptr = aggiungi(uscita, livello, "PPtr<" + classe + ">", nome, 0);
        NodoTipo id;
        id.livello = livello + 1;
        id.tipo = "int";
        id.nome = "m_FileID";
        NodoTipo percorso;
        percorso.livello = livello + 1;
        percorso.tipo = "SInt64";
        percorso.nome = "m_PathID";
        ptr.figli.push_back(std::move(id));
        ptr.figli.push_back(std::move(percorso));
        nodi_ += 2;
        return true;
    }
    if (i.genere == Info::Genere::Enum) {
        // Un enum si salva come il suo tipo sottostante, se è al più di 32 bit.
        Primitivo p;
        std::uint8_t codice = sottostante(t.rif);
        if (!primitivo(codice, &p) || p.misura > 4) return false;
        aggiungi(uscita, livello, p.nome, nome, (p.misura < 4 && !elemento) ? FLAG_ALLINEA : 0);
        return true;
    }
    if (i.genere == Info::Genere::Delegato) return false;
    const TipoDefinito& def = t.rif.assembly->tipo(t.rif.riga);
    if (!(def.flag & tipo::SERIALIZZABILE) || (def.flag & (tipo::ASTRATTO | tipo::INTERFACCIA)))
        return false;
    // Una definizione generica senza argomenti non può essere il tipo di un campo.
    if (def.parametri_generici > t.argomenti.size()) return false;
    // Oltre il limite di profondità Unity tronca: il campo non si salva.
    if (profondita > LIMITE_PROFONDITA) return false;

    std::vector<Tipo> catena{t};
    for (int passi = 0;; ++passi) {
        if (passi > LIMITE_EREDITA) {
            throw ErroreFormato(t.rif.assembly->nome_file() + ": catena delle basi di " + completo +
                                " oltre il limite");
        }
        Tipo b = base_di(catena.back());
        if (b.genere == Tipo::Genere::Mancante) throw NonDeterminabile{};
        if (b.genere != Tipo::Genere::Definito) break;
        // [Serializable] serve al tipo del campo, non alle sue basi: i campi di una
        // base astratta senza l'attributo si salvano lo stesso (i parametri dei
        // volumi di rendering hanno così il loro m_OverrideState). Gli argomenti
        // generici scendono con la base (base_di), a ogni livello della catena.
        catena.push_back(std::move(b));
    }
    std::vector<NodoTipo> figli;
    campi_della_catena(catena, livello + 1, profondita + 1, figli);
    NodoTipo& n = aggiungi(uscita, livello, std::string(def.nome), nome, 0);
    n.figli = std::move(figli);
    return true;
}

asset::AlberoTipo Regole::albero(const Assembly& a, std::uint32_t riga, const NodoTipo& comune) {
    nodi_ = 0;
    RifTipo r = risolutore_.risolvi(a, {Tabella::TypeDef, riga});
    if (r.genere != RifTipo::Genere::Definito) return nullptr;
    const TipoDefinito& def = a.tipo(riga);
    if (def.parametri_generici > 0) return nullptr;
    try {
        const Info& i = info(r);
        if (i.mancante || !i.script) return nullptr;
        // La catena dello script, fino alle classi del motore escluse.
        std::vector<Tipo> catena;
        Tipo t = da_rif(r);
        for (int passi = 0; t.genere == Tipo::Genere::Definito && !classe_del_motore(t.rif.nome);
             ++passi) {
            if (passi > LIMITE_EREDITA) return nullptr;
            Tipo b = base_di(t);
            catena.push_back(std::move(t));
            t = std::move(b);
        }
        auto radice = std::make_shared<NodoTipo>();
        radice->livello = 0;
        radice->tipo = std::string(def.nome);
        radice->nome = "Base";
        for (const NodoTipo& c : comune.figli)
            radice->figli.push_back(copia_a_livello(c, 1, c.nome));
        // La copia sopra rinumera i livelli ma tiene tipi, nomi e flag della parte comune.
        campi_della_catena(catena, 1, 0, radice->figli);
        return radice;
    } catch (const NonDeterminabile&) {
        return nullptr;
    }
}

}  // namespace generatore
