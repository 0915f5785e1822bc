#include "gui_host/finestra.h"

#include <mutex>

namespace gui_host {
namespace {

std::mutex& serratura() {
    static auto* s = new std::mutex;
    return *s;
}

std::shared_ptr<const Finestra>& attuale() {
    static auto* f = new std::shared_ptr<const Finestra>;
    return *f;
}

}  // namespace

std::shared_ptr<const Finestra> _finestra() {
    std::lock_guard<std::mutex> c(serratura());
    return attuale();
}

void imposta_finestra(std::shared_ptr<const Finestra> f) {
    std::lock_guard<std::mutex> c(serratura());
    attuale() = std::move(f);
}

}  // namespace gui_host
