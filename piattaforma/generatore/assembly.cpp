#include "piattaforma/generatore/assembly.h"

#include <algorithm>

#include "piattaforma/base/lettura.h"
#include "piattaforma/base/percorso.h"
#include "piattaforma/generatore/pe.h"

namespace generatore {

namespace {

// Colonne delle tabelle usate qui.
constexpr std::size_t TYPEDEF_FLAG = 0, TYPEDEF_NOME = 1, TYPEDEF_SPAZIO = 2, TYPEDEF_BASE = 3,
                      TYPEDEF_CAMPI = 4, TYPEDEF_METODI = 5;
constexpr std::size_t FIELD_FLAG = 0, FIELD_NOME = 1, FIELD_FIRMA = 2;
constexpr std::size_t TYPEREF_AMBITO = 0, TYPEREF_NOME = 1, TYPEREF_SPAZIO = 2;
constexpr std::size_t ASSEMBLY_NOME = 7;
constexpr std::size_t ASSEMBLYREF_NOME = 6;
constexpr std::size_t EXPORTED_NOME = 2, EXPORTED_SPAZIO = 3, EXPORTED_IMPLEMENTAZIONE = 4;
constexpr std::size_t MEMBERREF_CLASSE = 0;
constexpr std::size_t NESTED_INTERNO = 0, NESTED_ESTERNO = 1;
constexpr std::size_t GENERIC_PROPRIETARIO = 2;
constexpr std::size_t CUSTOM_PADRE = 0, CUSTOM_TIPO = 1;

}  // namespace

std::string unisci_nome(std::string_view spazio, std::string_view nome) {
    std::string r;
    r.reserve(spazio.size() + nome.size() + 1);
    if (!spazio.empty()) {
        r += spazio;
        r += '.';
    }
    r += nome;
    return r;
}

std::unique_ptr<Assembly> Assembly::apri(const std::filesystem::path& percorso) {
    const std::string nome = sistema::percorso_utf8(percorso);
    sistema::FileInLettura f(percorso);
    const std::uint64_t misura = f.dimensione();
    if (misura > LIMITE_MISURA_ASSEMBLY) {
        throw ErroreFormato(nome + ": assembly troppo grande (" + std::to_string(misura) +
                            " byte)");
    }
    // Un byte in più vuol dire che il file è cresciuto mentre lo leggevo.
    Byte dati(static_cast<std::size_t>(misura) + 1);
    const std::size_t letti = f.leggi(dati.data(), dati.size());
    if (letti != misura) throw ErroreValore(nome + " è cambiato mentre lo leggevo");
    dati.resize(letti);
    return std::make_unique<Assembly>(std::move(dati), nome);
}

Assembly::Assembly(Byte dati, std::string nome_file)
    : dati_(std::move(dati)), nome_file_(std::move(nome_file)) {
    ImmaginePe pe = leggi_pe(dati_, nome_file_);
    metadati_ = std::make_unique<Metadati>(dati_, pe.metadati, pe.misura_metadati, nome_file_);
    leggi_altro();
    leggi_campi();
    leggi_tipi();
    leggi_annidati();
    leggi_attributi();
}

void Assembly::leggi_altro() {
    const Metadati& m = *metadati_;
    if (m.righe(Tabella::Assembly) > 0) {
        nome_ = std::string(m.stringa(m.cella(Tabella::Assembly, 1, ASSEMBLY_NOME)));
    } else {
        nome_ = sistema::percorso_utf8(sistema::percorso_da_utf8(nome_file_).stem());
    }
    std::uint32_t n = m.righe(Tabella::AssemblyRef);
    assembly_riferiti_.reserve(n);
    for (std::uint32_t r = 1; r <= n; ++r)
        assembly_riferiti_.push_back(m.stringa(m.cella(Tabella::AssemblyRef, r, ASSEMBLYREF_NOME)));

    n = m.righe(Tabella::TypeRef);
    riferimenti_.reserve(n);
    for (std::uint32_t r = 1; r <= n; ++r) {
        RiferimentoTipo t;
        t.ambito = m.codificato(Tabella::TypeRef, r, TYPEREF_AMBITO, Codice::ResolutionScope);
        t.nome = m.stringa(m.cella(Tabella::TypeRef, r, TYPEREF_NOME));
        t.spazio = m.stringa(m.cella(Tabella::TypeRef, r, TYPEREF_SPAZIO));
        riferimenti_.push_back(t);
    }

    n = m.righe(Tabella::ExportedType);
    esportati_.reserve(n);
    for (std::uint32_t r = 1; r <= n; ++r) {
        TipoEsportato e;
        e.nome = m.stringa(m.cella(Tabella::ExportedType, r, EXPORTED_NOME));
        e.spazio = m.stringa(m.cella(Tabella::ExportedType, r, EXPORTED_SPAZIO));
        e.implementazione = m.codificato(Tabella::ExportedType, r, EXPORTED_IMPLEMENTAZIONE,
                                         Codice::Implementation);
        esportati_.push_back(e);
    }
    for (std::uint32_t r = 1; r <= n; ++r)
        esportati_per_nome_.emplace(nome_completo_esportato(r), r);
}

void Assembly::leggi_campi() {
    const Metadati& m = *metadati_;
    std::uint32_t righe_campi = m.righe(Tabella::Field);
    std::uint32_t puntatori = m.righe(Tabella::FieldPtr);
    std::uint32_t lunghezza = puntatori > 0 ? puntatori : righe_campi;
    campi_.reserve(lunghezza);
    posizione_campo_.assign(righe_campi, 0);
    for (std::uint32_t i = 0; i < lunghezza; ++i) {
        std::uint32_t riga = i + 1;
        if (puntatori > 0) {
            riga = m.indice(Tabella::FieldPtr, i + 1, 0, Tabella::Field);
            if (riga == 0 || riga > righe_campi)
                m.guasto(0, "FieldPtr " + std::to_string(i + 1) + " indica un campo inesistente");
        }
        CampoDefinito c;
        c.flag = static_cast<std::uint16_t>(m.cella(Tabella::Field, riga, FIELD_FLAG));
        c.nome = m.stringa(m.cella(Tabella::Field, riga, FIELD_NOME));
        c.firma = m.cella(Tabella::Field, riga, FIELD_FIRMA);
        posizione_campo_[riga - 1] = i;
        campi_.push_back(c);
    }
}

void Assembly::leggi_tipi() {
    const Metadati& m = *metadati_;
    std::uint32_t n = m.righe(Tabella::TypeDef);
    std::uint32_t lunghezza_campi = static_cast<std::uint32_t>(campi_.size());
    std::uint32_t lunghezza_metodi =
        m.righe(Tabella::MethodPtr) > 0 ? m.righe(Tabella::MethodPtr) : m.righe(Tabella::MethodDef);
    Tabella tab_metodi = m.righe(Tabella::MethodPtr) > 0 ? Tabella::MethodPtr : Tabella::MethodDef;
    tipi_.resize(n);
    primo_metodo_.resize(n);
    for (std::uint32_t r = 1; r <= n; ++r) {
        TipoDefinito& t = tipi_[r - 1];
        t.flag = m.cella(Tabella::TypeDef, r, TYPEDEF_FLAG);
        t.nome = m.stringa(m.cella(Tabella::TypeDef, r, TYPEDEF_NOME));
        t.spazio = m.stringa(m.cella(Tabella::TypeDef, r, TYPEDEF_SPAZIO));
        t.base = m.codificato(Tabella::TypeDef, r, TYPEDEF_BASE, Codice::TypeDefOrRef);
        Tabella tab_campi = m.righe(Tabella::FieldPtr) > 0 ? Tabella::FieldPtr : Tabella::Field;
        std::uint32_t primo = m.indice(Tabella::TypeDef, r, TYPEDEF_CAMPI, tab_campi);
        primo_metodo_[r - 1] = m.indice(Tabella::TypeDef, r, TYPEDEF_METODI, tab_metodi);
        // Una lista vuota in fondo alla tabella può valere 0 in certi compilatori.
        t.primo_campo = primo == 0 ? lunghezza_campi : primo - 1;
        if (primo_metodo_[r - 1] == 0) primo_metodo_[r - 1] = lunghezza_metodi + 1;
    }
    for (std::uint32_t r = 1; r <= n; ++r) {
        TipoDefinito& t = tipi_[r - 1];
        t.fine_campi = r < n ? tipi_[r].primo_campo : lunghezza_campi;
        if (t.fine_campi < t.primo_campo) {
            m.guasto(0, "la lista dei campi del tipo " + std::string(t.nome) + " va all'indietro");
        }
        if (r < n && primo_metodo_[r] < primo_metodo_[r - 1])
            m.guasto(0, "la lista dei metodi del tipo " + std::string(t.nome) + " va all'indietro");
    }
    if (m.righe(Tabella::MethodPtr) > 0) {
        posizione_metodo_.assign(m.righe(Tabella::MethodDef), 0);
        for (std::uint32_t i = 1; i <= m.righe(Tabella::MethodPtr); ++i) {
            std::uint32_t riga = m.indice(Tabella::MethodPtr, i, 0, Tabella::MethodDef);
            if (riga == 0 || riga > posizione_metodo_.size())
                m.guasto(0, "MethodPtr " + std::to_string(i) + " indica un metodo inesistente");
            posizione_metodo_[riga - 1] = i;
        }
    }
    std::uint32_t g = m.righe(Tabella::GenericParam);
    for (std::uint32_t r = 1; r <= g; ++r) {
        IndiceCodificato p =
            m.codificato(Tabella::GenericParam, r, GENERIC_PROPRIETARIO, Codice::TypeOrMethodDef);
        if (p.tabella == Tabella::TypeDef && p.riga > 0) ++tipi_[p.riga - 1].parametri_generici;
    }
}

void Assembly::leggi_annidati() {
    const Metadati& m = *metadati_;
    std::uint32_t n = m.righe(Tabella::NestedClass);
    for (std::uint32_t r = 1; r <= n; ++r) {
        std::uint32_t interno = m.indice(Tabella::NestedClass, r, NESTED_INTERNO, Tabella::TypeDef);
        std::uint32_t esterno = m.indice(Tabella::NestedClass, r, NESTED_ESTERNO, Tabella::TypeDef);
        if (interno == 0 || esterno == 0 || interno > tipi_.size() || esterno > tipi_.size() ||
            interno == esterno) {
            m.guasto(0, "riga " + std::to_string(r) + " di NestedClass non valida");
        }
        tipi_[interno - 1].racchiudente = esterno;
    }
    nomi_completi_.resize(tipi_.size());
    for (std::uint32_t r = 1; r <= tipi_.size(); ++r) {
        // Il nome si compone risalendo i tipi che lo contengono.
        std::vector<std::uint32_t> catena;
        std::uint32_t x = r;
        while (x != 0) {
            if (catena.size() > static_cast<std::size_t>(LIMITE_ANNIDAMENTO_TIPI))
                m.guasto(0, "tipi annidati oltre " + std::to_string(LIMITE_ANNIDAMENTO_TIPI) +
                                " livelli o in ciclo");
            catena.push_back(x);
            x = tipi_[x - 1].racchiudente;
        }
        std::string nome;
        for (auto it = catena.rbegin(); it != catena.rend(); ++it) {
            const TipoDefinito& t = tipi_[*it - 1];
            if (nome.empty()) {
                nome = unisci_nome(t.spazio, t.nome);
            } else {
                nome += '/';
                nome += t.nome;
            }
        }
        nomi_completi_[r - 1] = std::move(nome);
    }
    per_nome_.reserve(nomi_completi_.size());
    for (std::uint32_t r = 1; r <= nomi_completi_.size(); ++r)
        per_nome_.emplace(nomi_completi_[r - 1], r);
}

std::string Assembly::nome_tipo_attributo(IndiceCodificato costruttore) const {
    const Metadati& m = *metadati_;
    if (costruttore.riga == 0) return {};
    if (costruttore.tabella == Tabella::MethodDef) {
        std::uint32_t pos = costruttore.riga;
        if (!posizione_metodo_.empty()) pos = posizione_metodo_.at(costruttore.riga - 1);
        auto it = std::upper_bound(primo_metodo_.begin(), primo_metodo_.end(), pos);
        if (it == primo_metodo_.begin()) return {};
        return nome_completo(static_cast<std::uint32_t>(it - primo_metodo_.begin()));
    }
    if (costruttore.tabella == Tabella::MemberRef) {
        IndiceCodificato classe = m.codificato(Tabella::MemberRef, costruttore.riga,
                                               MEMBERREF_CLASSE, Codice::MemberRefParent);
        if (classe.riga == 0) return {};
        if (classe.tabella == Tabella::TypeRef) {
            const RiferimentoTipo& t = riferimento(classe.riga);
            return unisci_nome(t.spazio, t.nome);
        }
        if (classe.tabella == Tabella::TypeDef) return nome_completo(classe.riga);
    }
    return {};
}

void Assembly::leggi_attributi() {
    const Metadati& m = *metadati_;
    std::uint32_t n = m.righe(Tabella::CustomAttribute);
    for (std::uint32_t r = 1; r <= n; ++r) {
        IndiceCodificato padre =
            m.codificato(Tabella::CustomAttribute, r, CUSTOM_PADRE, Codice::HasCustomAttribute);
        if (padre.tabella != Tabella::Field || padre.riga == 0) continue;
        IndiceCodificato tipo =
            m.codificato(Tabella::CustomAttribute, r, CUSTOM_TIPO, Codice::CustomAttributeType);
        std::string nome = nome_tipo_attributo(tipo);
        std::uint8_t bit = 0;
        if (nome == "UnityEngine.SerializeField") {
            bit = marca::SERIALIZE_FIELD;
        } else if (nome == "UnityEngine.SerializeReference") {
            bit = marca::SERIALIZE_REFERENCE;
        }
        if (bit != 0) campi_[posizione_campo_[padre.riga - 1]].marche |= bit;
    }
}

VistaByte Assembly::blob_typespec(std::uint32_t riga) const {
    return metadati_->blob(metadati_->cella(Tabella::TypeSpec, riga, 0));
}

std::optional<std::uint32_t> Assembly::trova_tipo(std::string_view nome_completo) const {
    auto it = per_nome_.find(nome_completo);
    if (it == per_nome_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> Assembly::trova_esportato(std::string_view nome_completo) const {
    auto it = esportati_per_nome_.find(std::string(nome_completo));
    if (it == esportati_per_nome_.end()) return std::nullopt;
    return it->second;
}

std::string Assembly::nome_completo_esportato(std::uint32_t riga) const {
    std::vector<std::uint32_t> catena;
    std::uint32_t x = riga;
    while (true) {
        if (catena.size() > static_cast<std::size_t>(LIMITE_ANNIDAMENTO_TIPI))
            metadati_->guasto(0, "tipi esportati annidati oltre il limite o in ciclo");
        catena.push_back(x);
        const TipoEsportato& e = esportati_.at(x - 1);
        if (e.implementazione.tabella != Tabella::ExportedType || e.implementazione.riga == 0)
            break;
        x = e.implementazione.riga;
    }
    std::string nome;
    for (auto it = catena.rbegin(); it != catena.rend(); ++it) {
        const TipoEsportato& e = esportati_[*it - 1];
        if (nome.empty()) {
            nome = unisci_nome(e.spazio, e.nome);
        } else {
            nome += '/';
            nome += e.nome;
        }
    }
    return nome;
}

std::string Assembly::contesto_blob(std::uint32_t posizione) const {
    return nome_file_ + ", firma a " + std::to_string(metadati_->posizione_blob(posizione));
}

}  // namespace generatore
