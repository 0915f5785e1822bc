#include "piattaforma/finestra/geometria.h"

#include <algorithm>
#include <cstdint>

namespace finestra::geometria {

int a_pixel(int dip, unsigned dpi) {
    if (dpi == 0) dpi = DPI_BASE;
    const std::int64_t p = static_cast<std::int64_t>(dip) * dpi;
    const std::int64_t mezzo = DPI_BASE / 2;
    return static_cast<int>(p >= 0 ? (p + mezzo) / DPI_BASE : -((-p + mezzo) / DPI_BASE));
}

Rettangolo al_centro(const Rettangolo& area, int larghezza, int altezza) {
    const int l = std::clamp(larghezza, 0, std::max(area.larghezza(), 0));
    const int a = std::clamp(altezza, 0, std::max(area.altezza(), 0));
    const int x = area.sinistra + (area.larghezza() - l) / 2;
    const int y = area.alto + (area.altezza() - a) / 2;
    return {x, y, x + l, y + a};
}

}  // namespace finestra::geometria
