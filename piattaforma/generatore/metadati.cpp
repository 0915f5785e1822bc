#include "piattaforma/generatore/metadati.h"

#include <bit>
#include <cstring>
#include <span>

namespace generatore {

namespace {

enum class Genere : std::uint8_t { U16, U32, Stringa, Guid, Blob, Indice, Codificato };

struct Colonna {
    Genere genere;
    std::uint8_t argomento = 0;  // la tabella di un indice o il codice di un indice codificato
};

constexpr Colonna U16{Genere::U16};
constexpr Colonna U32{Genere::U32};
constexpr Colonna STR{Genere::Stringa};
constexpr Colonna GUID{Genere::Guid};
constexpr Colonna BLOB{Genere::Blob};
constexpr Colonna indice(Tabella t) {
    return {Genere::Indice, static_cast<std::uint8_t>(t)};
}
constexpr Colonna codice(Codice c) {
    return {Genere::Codificato, static_cast<std::uint8_t>(c)};
}

using T = Tabella;
using C = Codice;

// Le colonne di ogni tabella, nell'ordine del file.
std::span<const Colonna> schema(Tabella t) {
    static constexpr Colonna module[] = {U16, STR, GUID, GUID, GUID};
    static constexpr Colonna type_ref[] = {codice(C::ResolutionScope), STR, STR};
    static constexpr Colonna type_def[] = {
        U32, STR, STR, codice(C::TypeDefOrRef), indice(T::Field), indice(T::MethodDef)};
    static constexpr Colonna field_ptr[] = {indice(T::Field)};
    static constexpr Colonna field[] = {U16, STR, BLOB};
    static constexpr Colonna method_ptr[] = {indice(T::MethodDef)};
    static constexpr Colonna method_def[] = {U32, U16, U16, STR, BLOB, indice(T::Param)};
    static constexpr Colonna param_ptr[] = {indice(T::Param)};
    static constexpr Colonna param[] = {U16, U16, STR};
    static constexpr Colonna interface_impl[] = {indice(T::TypeDef), codice(C::TypeDefOrRef)};
    static constexpr Colonna member_ref[] = {codice(C::MemberRefParent), STR, BLOB};
    // Il tipo di una costante è un byte seguito da un byte di riempimento.
    static constexpr Colonna constant[] = {U16, codice(C::HasConstant), BLOB};
    static constexpr Colonna custom_attribute[] = {codice(C::HasCustomAttribute),
                                                   codice(C::CustomAttributeType), BLOB};
    static constexpr Colonna field_marshal[] = {codice(C::HasFieldMarshal), BLOB};
    static constexpr Colonna decl_security[] = {U16, codice(C::HasDeclSecurity), BLOB};
    static constexpr Colonna class_layout[] = {U16, U32, indice(T::TypeDef)};
    static constexpr Colonna field_layout[] = {U32, indice(T::Field)};
    static constexpr Colonna stand_alone_sig[] = {BLOB};
    static constexpr Colonna event_map[] = {indice(T::TypeDef), indice(T::Event)};
    static constexpr Colonna event_ptr[] = {indice(T::Event)};
    static constexpr Colonna event[] = {U16, STR, codice(C::TypeDefOrRef)};
    static constexpr Colonna property_map[] = {indice(T::TypeDef), indice(T::Property)};
    static constexpr Colonna property_ptr[] = {indice(T::Property)};
    static constexpr Colonna property[] = {U16, STR, BLOB};
    static constexpr Colonna method_semantics[] = {U16, indice(T::MethodDef),
                                                   codice(C::HasSemantics)};
    static constexpr Colonna method_impl[] = {indice(T::TypeDef), codice(C::MethodDefOrRef),
                                              codice(C::MethodDefOrRef)};
    static constexpr Colonna module_ref[] = {STR};
    static constexpr Colonna type_spec[] = {BLOB};
    static constexpr Colonna impl_map[] = {U16, codice(C::MemberForwarded), STR,
                                           indice(T::ModuleRef)};
    static constexpr Colonna field_rva[] = {U32, indice(T::Field)};
    static constexpr Colonna enc_log[] = {U32, U32};
    static constexpr Colonna enc_map[] = {U32};
    static constexpr Colonna assembly[] = {U32, U16, U16, U16, U16, U32, BLOB, STR, STR};
    static constexpr Colonna assembly_processor[] = {U32};
    static constexpr Colonna assembly_os[] = {U32, U32, U32};
    static constexpr Colonna assembly_ref[] = {U16, U16, U16, U16, U32, BLOB, STR, STR, BLOB};
    static constexpr Colonna assembly_ref_processor[] = {U32, indice(T::AssemblyRef)};
    static constexpr Colonna assembly_ref_os[] = {U32, U32, U32, indice(T::AssemblyRef)};
    static constexpr Colonna file[] = {U32, STR, BLOB};
    static constexpr Colonna exported_type[] = {U32, U32, STR, STR, codice(C::Implementation)};
    static constexpr Colonna manifest_resource[] = {U32, U32, STR, codice(C::Implementation)};
    static constexpr Colonna nested_class[] = {indice(T::TypeDef), indice(T::TypeDef)};
    static constexpr Colonna generic_param[] = {U16, U16, codice(C::TypeOrMethodDef), STR};
    static constexpr Colonna method_spec[] = {codice(C::MethodDefOrRef), BLOB};
    static constexpr Colonna generic_param_constraint[] = {indice(T::GenericParam),
                                                           codice(C::TypeDefOrRef)};
    static constexpr std::span<const Colonna> tutte[NUMERO_TABELLE] = {
        module,
        type_ref,
        type_def,
        field_ptr,
        field,
        method_ptr,
        method_def,
        param_ptr,
        param,
        interface_impl,
        member_ref,
        constant,
        custom_attribute,
        field_marshal,
        decl_security,
        class_layout,
        field_layout,
        stand_alone_sig,
        event_map,
        event_ptr,
        event,
        property_map,
        property_ptr,
        property,
        method_semantics,
        method_impl,
        module_ref,
        type_spec,
        impl_map,
        field_rva,
        enc_log,
        enc_map,
        assembly,
        assembly_processor,
        assembly_os,
        assembly_ref,
        assembly_ref_processor,
        assembly_ref_os,
        file,
        exported_type,
        manifest_resource,
        nested_class,
        generic_param,
        method_spec,
        generic_param_constraint,
    };
    return tutte[static_cast<std::size_t>(t)];
}

// Le tabelle che un indice codificato può indicare, nell'ordine delle etichette;
// NESSUNA segna un'etichetta non usata.
constexpr std::uint8_t NESSUNA = 0xFF;

struct DefinizioneCodice {
    std::uint8_t bit;
    std::span<const std::uint8_t> tabelle;
};

constexpr std::uint8_t n(Tabella t) {
    return static_cast<std::uint8_t>(t);
}

DefinizioneCodice definizione(Codice c) {
    static constexpr std::uint8_t type_def_or_ref[] = {n(T::TypeDef), n(T::TypeRef),
                                                       n(T::TypeSpec)};
    static constexpr std::uint8_t has_constant[] = {n(T::Field), n(T::Param), n(T::Property)};
    static constexpr std::uint8_t has_custom_attribute[] = {
        n(T::MethodDef),        n(T::Field),        n(T::TypeRef),
        n(T::TypeDef),          n(T::Param),        n(T::InterfaceImpl),
        n(T::MemberRef),        n(T::Module),       n(T::DeclSecurity),
        n(T::Property),         n(T::Event),        n(T::StandAloneSig),
        n(T::ModuleRef),        n(T::TypeSpec),     n(T::Assembly),
        n(T::AssemblyRef),      n(T::File),         n(T::ExportedType),
        n(T::ManifestResource), n(T::GenericParam), n(T::GenericParamConstraint),
        n(T::MethodSpec)};
    static constexpr std::uint8_t has_field_marshal[] = {n(T::Field), n(T::Param)};
    static constexpr std::uint8_t has_decl_security[] = {n(T::TypeDef), n(T::MethodDef),
                                                         n(T::Assembly)};
    static constexpr std::uint8_t member_ref_parent[] = {
        n(T::TypeDef), n(T::TypeRef), n(T::ModuleRef), n(T::MethodDef), n(T::TypeSpec)};
    static constexpr std::uint8_t has_semantics[] = {n(T::Event), n(T::Property)};
    static constexpr std::uint8_t method_def_or_ref[] = {n(T::MethodDef), n(T::MemberRef)};
    static constexpr std::uint8_t member_forwarded[] = {n(T::Field), n(T::MethodDef)};
    static constexpr std::uint8_t implementation[] = {n(T::File), n(T::AssemblyRef),
                                                      n(T::ExportedType)};
    static constexpr std::uint8_t custom_attribute_type[] = {NESSUNA, NESSUNA, n(T::MethodDef),
                                                             n(T::MemberRef), NESSUNA};
    static constexpr std::uint8_t resolution_scope[] = {n(T::Module), n(T::ModuleRef),
                                                        n(T::AssemblyRef), n(T::TypeRef)};
    static constexpr std::uint8_t type_or_method_def[] = {n(T::TypeDef), n(T::MethodDef)};
    switch (c) {
        case C::TypeDefOrRef:
            return {2, type_def_or_ref};
        case C::HasConstant:
            return {2, has_constant};
        case C::HasCustomAttribute:
            return {5, has_custom_attribute};
        case C::HasFieldMarshal:
            return {1, has_field_marshal};
        case C::HasDeclSecurity:
            return {2, has_decl_security};
        case C::MemberRefParent:
            return {3, member_ref_parent};
        case C::HasSemantics:
            return {1, has_semantics};
        case C::MethodDefOrRef:
            return {1, method_def_or_ref};
        case C::MemberForwarded:
            return {1, member_forwarded};
        case C::Implementation:
            return {2, implementation};
        case C::CustomAttributeType:
            return {3, custom_attribute_type};
        case C::ResolutionScope:
            return {2, resolution_scope};
        case C::TypeOrMethodDef:
            return {1, type_or_method_def};
    }
    return {0, {}};
}

}  // namespace

Metadati::Metadati(VistaByte dati, std::size_t radice, std::size_t misura, std::string nome)
    : dati_(dati), nome_(std::move(nome)), cursore_(dati, nome_) {
    leggi_flussi(radice, misura);
    leggi_tabelle();
}

void Metadati::guasto(std::size_t posizione, const std::string& che_cosa) const {
    throw ErroreFormato(nome_ + ": " + che_cosa + " (a " + std::to_string(posizione) + ")");
}

void Metadati::leggi_flussi(std::size_t radice, std::size_t misura) {
    binario::Cursore& c = cursore_;
    if (radice > dati_.size() || misura > dati_.size() - radice)
        guasto(radice, "metadati oltre la fine del file");
    std::size_t fine = radice + misura;
    c.vai(radice);
    if (c.u32_le() != 0x424A5342) guasto(radice, "firma dei metadati mancante");
    c.salta(8);
    std::size_t pos_lunghezza = c.posizione();
    std::uint32_t lunghezza = c.u32_le();
    binario::controlla_limite(c, pos_lunghezza, lunghezza, LIMITE_VERSIONE + 1,
                              "lunghezza della versione");
    c.salta(binario::arrotonda(lunghezza, 4));
    c.salta(2);
    std::size_t pos_numero = c.posizione();
    std::uint16_t numero = c.u16_le();
    binario::controlla_limite(c, pos_numero, numero, LIMITE_FLUSSI, "numero di flussi");
    for (std::uint16_t i = 0; i < numero; ++i) {
        std::size_t pos_flusso = c.posizione();
        std::uint32_t posizione = c.u32_le();
        std::uint32_t misura_flusso = c.u32_le();
        std::string nome_flusso = c.stringa_c(LIMITE_NOME_FLUSSO);
        c.allinea(4, radice);
        if (posizione > misura || misura_flusso > misura - posizione)
            guasto(pos_flusso, "il flusso " + nome_flusso + " esce dai metadati");
        Mucchio m{radice + posizione, misura_flusso, true};
        if (nome_flusso == "#~" || nome_flusso == "#-") {
            tabelle_flusso_ = m;
        } else if (nome_flusso == "#Strings") {
            stringhe_ = m;
        } else if (nome_flusso == "#Blob") {
            blob_ = m;
        } else if (nome_flusso == "#GUID") {
            guid_ = m;
        }
        // #US (le stringhe del codice) e flussi sconosciuti non servono.
    }
    if (c.posizione() > fine) guasto(radice, "intestazioni dei flussi oltre i metadati");
    if (!tabelle_flusso_.presente) guasto(radice, "manca il flusso delle tabelle");
    blob_inizio_ = blob_.inizio;
}

std::size_t Metadati::larghezza_colonna(Tabella t, std::size_t colonna) const {
    Colonna col = schema(t)[colonna];
    switch (col.genere) {
        case Genere::U16:
            return 2;
        case Genere::U32:
            return 4;
        case Genere::Stringa:
            return (misure_mucchi_ & 0x01) ? 4 : 2;
        case Genere::Guid:
            return (misure_mucchi_ & 0x02) ? 4 : 2;
        case Genere::Blob:
            return (misure_mucchi_ & 0x04) ? 4 : 2;
        case Genere::Indice:
            return righe_[col.argomento] < 0x10000 ? 2 : 4;
        case Genere::Codificato: {
            DefinizioneCodice d = definizione(static_cast<Codice>(col.argomento));
            std::uint32_t massimo = 0;
            for (std::uint8_t tab : d.tabelle) {
                if (tab != NESSUNA) massimo = std::max(massimo, righe_[tab]);
            }
            return massimo < (1u << (16 - d.bit)) ? 2 : 4;
        }
    }
    return 4;
}

void Metadati::leggi_tabelle() {
    binario::Cursore& c = cursore_;
    std::size_t inizio = tabelle_flusso_.inizio;
    std::size_t fine = inizio + tabelle_flusso_.misura;
    c.vai(inizio);
    c.salta(6);
    misure_mucchi_ = c.u8();
    c.salta(1);
    std::size_t pos_presenti = c.posizione();
    std::uint64_t presenti = c.u64_le();
    c.salta(8);
    if (presenti >> NUMERO_TABELLE) {
        guasto(pos_presenti,
               "tabelle sconosciute presenti (maschera " + std::to_string(presenti) + ")");
    }
    for (std::size_t t = 0; t < NUMERO_TABELLE; ++t) {
        if (!(presenti & (std::uint64_t{1} << t))) continue;
        std::size_t pos = c.posizione();
        std::uint32_t r = c.u32_le();
        binario::controlla_limite(c, pos, r, LIMITE_RIGHE, "numero di righe");
        righe_[t] = r;
    }
    // Alcuni compilatori aggiungono 4 byte dopo i conteggi quando c'è il bit 0x40.
    if (misure_mucchi_ & 0x40) c.salta(4);
    std::size_t pos = c.posizione();
    for (std::size_t t = 0; t < NUMERO_TABELLE; ++t) {
        Tabella tab = static_cast<Tabella>(t);
        std::span<const Colonna> cols = schema(tab);
        std::size_t scost = 0;
        for (std::size_t k = 0; k < cols.size(); ++k) {
            std::size_t l = larghezza_colonna(tab, k);
            scostamento_[t][k] = static_cast<std::uint8_t>(scost);
            larghezza_[t][k] = static_cast<std::uint8_t>(l);
            scost += l;
        }
        misura_riga_[t] = scost;
        inizio_tabella_[t] = pos;
        std::uint64_t misura_tabella = static_cast<std::uint64_t>(scost) * righe_[t];
        if (misura_tabella > fine - std::min(fine, pos)) {
            guasto(pos, "la tabella " + std::to_string(t) + " (" + std::to_string(righe_[t]) +
                            " righe) esce dal flusso delle tabelle");
        }
        pos += static_cast<std::size_t>(misura_tabella);
    }
}

std::size_t Metadati::posizione_cella(Tabella t, std::uint32_t riga, std::size_t colonna,
                                      std::size_t* larghezza) const {
    std::size_t i = static_cast<std::size_t>(t);
    if (riga == 0 || riga > righe_[i] || colonna >= schema(t).size()) {
        guasto(inizio_tabella_[i], "riga " + std::to_string(riga) + " della tabella " +
                                       std::to_string(i) + " inesistente");
    }
    *larghezza = larghezza_[i][colonna];
    return inizio_tabella_[i] + misura_riga_[i] * (riga - 1) + scostamento_[i][colonna];
}

std::uint32_t Metadati::cella(Tabella t, std::uint32_t riga, std::size_t colonna) const {
    std::size_t larghezza = 0;
    std::size_t pos = posizione_cella(t, riga, colonna, &larghezza);
    cursore_.vai(pos);
    return larghezza == 2 ? cursore_.u16_le() : cursore_.u32_le();
}

IndiceCodificato Metadati::scomponi(Codice codice, std::uint32_t valore,
                                    std::size_t posizione) const {
    DefinizioneCodice d = definizione(codice);
    std::uint32_t etichetta = valore & ((1u << d.bit) - 1);
    std::uint32_t riga = valore >> d.bit;
    if (etichetta >= d.tabelle.size() || d.tabelle[etichetta] == NESSUNA)
        guasto(posizione,
               "indice codificato con etichetta non valida " + std::to_string(etichetta));
    IndiceCodificato r{static_cast<Tabella>(d.tabelle[etichetta]), riga};
    if (riga > righe_[d.tabelle[etichetta]]) {
        guasto(posizione, "indice codificato verso la riga " + std::to_string(riga) +
                              " della tabella " + std::to_string(d.tabelle[etichetta]) +
                              ", che ne ha " + std::to_string(righe_[d.tabelle[etichetta]]));
    }
    return r;
}

IndiceCodificato Metadati::codificato(Tabella t, std::uint32_t riga, std::size_t colonna,
                                      Codice codice) const {
    std::size_t larghezza = 0;
    std::size_t pos = posizione_cella(t, riga, colonna, &larghezza);
    return scomponi(codice, cella(t, riga, colonna), pos);
}

std::uint32_t Metadati::indice(Tabella t, std::uint32_t riga, std::size_t colonna,
                               Tabella destinazione) const {
    std::uint32_t v = cella(t, riga, colonna);
    if (v > righe(destinazione) + 1) {
        std::size_t larghezza = 0;
        guasto(posizione_cella(t, riga, colonna, &larghezza),
               "indice " + std::to_string(v) + " oltre la tabella " +
                   std::to_string(static_cast<int>(destinazione)));
    }
    return v;
}

std::string_view Metadati::stringa(std::uint32_t posizione) const {
    if (!stringhe_.presente || posizione >= stringhe_.misura) {
        if (posizione == 0) return {};
        guasto(stringhe_.inizio, "stringa a " + std::to_string(posizione) + " fuori dal mucchio");
    }
    const std::uint8_t* inizio = dati_.data() + stringhe_.inizio + posizione;
    std::size_t resto = std::min(stringhe_.misura - posizione, LIMITE_STRINGA + 1);
    const void* nul = std::memchr(inizio, 0, resto);
    if (nul == nullptr) {
        guasto(stringhe_.inizio + posizione, "stringa senza terminatore o più lunga di " +
                                                 std::to_string(LIMITE_STRINGA) + " byte");
    }
    return {reinterpret_cast<const char*>(inizio),
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - inizio)};
}

VistaByte Metadati::blob(std::uint32_t posizione) const {
    if (!blob_.presente || posizione >= blob_.misura) {
        if (posizione == 0) return {};
        guasto(blob_.inizio, "blob a " + std::to_string(posizione) + " fuori dal mucchio");
    }
    // Lunghezza compressa: 1, 2 o 4 byte secondo i bit alti del primo.
    binario::Cursore c(dati_.subspan(blob_.inizio, blob_.misura), nome_);
    c.vai(posizione);
    std::uint32_t primo = c.u8();
    std::uint32_t lunghezza = 0;
    if ((primo & 0x80) == 0) {
        lunghezza = primo;
    } else if ((primo & 0xC0) == 0x80) {
        lunghezza = ((primo & 0x3F) << 8) | c.u8();
    } else if ((primo & 0xE0) == 0xC0) {
        lunghezza = ((primo & 0x1F) << 24) | (std::uint32_t{c.u8()} << 16);
        lunghezza |= std::uint32_t{c.u8()} << 8;
        lunghezza |= c.u8();
    } else {
        guasto(blob_.inizio + posizione, "lunghezza di blob non valida");
    }
    if (lunghezza > c.restanti())
        guasto(blob_.inizio + posizione, "blob più lungo del suo mucchio");
    return c.byte(lunghezza);
}

}  // namespace generatore
