#include "installa_gui/contratto.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace installa_gui {
namespace {

std::string nome_leggibile(const std::type_info& tipo) {
    int stato = 0;
    std::unique_ptr<char, void (*)(void*)> nome(
        abi::__cxa_demangle(tipo.name(), nullptr, nullptr, &stato), std::free);
    std::string leggibile = stato == 0 && nome ? nome.get() : tipo.name();
    // Un guasto lanciato con std::throw_with_nested porta il tipo che avvolge: si mostra
    // quello.
    constexpr std::string_view avvolto = "std::_Nested_exception<";
    if (leggibile.size() > avvolto.size() && leggibile.compare(0, avvolto.size(), avvolto) == 0 &&
        leggibile.back() == '>')
        leggibile = leggibile.substr(avvolto.size(), leggibile.size() - avvolto.size() - 1);
    return leggibile;
}

void descrivi(const std::exception& e, std::string& resoconto, const char* prefisso) {
    if (!resoconto.empty()) resoconto += '\n';
    resoconto += prefisso;
    resoconto += tipo_guasto(e);
    resoconto += ": ";
    resoconto += e.what();
    // Le cause annidate, una riga ciascuna.
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& causa) {
        descrivi(causa, resoconto, "causato da ");
    } catch (...) {
        resoconto += "\ncausato da un'interruzione senza descrizione";
    }
}

}  // namespace

std::string tipo_guasto(const std::exception& e) {
    if (const auto* g = dynamic_cast<const GuastoAdattatore*>(&e)) return g->tipo();
    return nome_leggibile(typeid(e));
}

std::string resoconto_guasto(std::exception_ptr guasto) {
    try {
        std::string resoconto;
        try {
            if (guasto) std::rethrow_exception(guasto);
            return "nessun guasto";
        } catch (const GuastoAdattatore& g) {
            return g.resoconto();
        } catch (const std::exception& e) {
            descrivi(e, resoconto, "");
        } catch (...) {
            return "interruzione senza descrizione";
        }
        return resoconto;
    } catch (...) {
        return "resoconto non disponibile";
    }
}

}  // namespace installa_gui
