#include "piattaforma/font/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>

namespace font {

namespace {

// La libreria FreeType del processo: creata al primo uso e mai chiusa (vive
// quanto il processo, come la cache delle mappe che la usa). FreeType vuole che
// aprire e chiudere facce della stessa libreria non avvenga da due fili insieme:
// lo garantisce lucchetto_libreria, tenuto solo per quelle due chiamate.
std::mutex& lucchetto_libreria() {
    static std::mutex lucchetto;
    return lucchetto;
}

FT_Library libreria() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
        return l;
    }();
    return lib;
}

}  // namespace

struct Dati {
    Byte byte;  // FreeType legge da qui finché la faccia è aperta
    FT_Face faccia = nullptr;
    std::optional<std::pair<int, int>> scelta;
};

std::uint64_t Immagine::somma() const {
    std::uint64_t s = 0;
    for (auto p : pixel) s += p;
    return s;
}

Font::Font(VistaByte dati) : d_(std::make_unique<Dati>()) {
    if (dati.empty() || dati.size() > DIMENSIONE_MASSIMA) return;
    FT_Library lib = libreria();
    if (!lib) return;
    d_->byte.assign(dati.begin(), dati.end());
    FT_Face f = nullptr;
    FT_Error aperta;
    {
        std::lock_guard<std::mutex> tenuto(lucchetto_libreria());
        aperta =
            FT_New_Memory_Face(lib, d_->byte.data(), static_cast<FT_Long>(d_->byte.size()), 0, &f);
    }
    if (aperta != 0) {
        d_->byte.clear();
        return;
    }
    d_->faccia = f;
    // La prima sottotabella presente nell'ordine di preferenza.
    for (auto [piattaforma, codifica] : ORDINE_MAPPE) {
        for (FT_Int i = 0; i < f->num_charmaps; ++i) {
            FT_CharMap m = f->charmaps[i];
            if (m->platform_id == piattaforma && m->encoding_id == codifica &&
                FT_Set_Charmap(f, m) == 0) {
                d_->scelta = std::pair{piattaforma, codifica};
                break;
            }
        }
        if (d_->scelta) break;
    }
    if (!d_->scelta) FT_Set_Charmap(f, nullptr);  // nessuna mappa accettata: nessun carattere mappa
}

Font::~Font() {
    if (d_ && d_->faccia) {
        std::lock_guard<std::mutex> tenuto(lucchetto_libreria());
        FT_Done_Face(d_->faccia);
    }
}

bool Font::leggibile() const {
    return d_->faccia != nullptr;
}

std::optional<std::pair<int, int>> Font::sottotabella() const {
    return d_->scelta;
}

bool Font::mappa(char32_t carattere) const {
    if (!d_->faccia || !d_->scelta) return false;
    return FT_Get_Char_Index(d_->faccia, static_cast<FT_ULong>(carattere)) != 0;
}

Immagine Font::disegna(char32_t carattere) const {
    Immagine img{LARGHEZZA, ALTEZZA,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(LARGHEZZA) * ALTEZZA, 0)};
    FT_Face f = d_->faccia;
    if (!f) return img;
    if (FT_Set_Pixel_Sizes(f, 0, PIXEL_PER_EM) != 0) return img;
    FT_UInt glifo = d_->scelta ? FT_Get_Char_Index(f, static_cast<FT_ULong>(carattere)) : 0;
    if (FT_Load_Glyph(f, glifo, FT_LOAD_DEFAULT) != 0) return img;
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return img;
    const FT_Bitmap& bm = f->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || !bm.buffer) return img;
    // L'ascendente della misura, in pixel interi (26.6 arrotondato in su).
    const long ascendente = (f->size->metrics.ascender + 63) >> 6;
    const long x0 = PENNA_X + f->glyph->bitmap_left;
    const long y0 = ASCENDENTE_Y + ascendente - f->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
        const long y = y0 + static_cast<long>(r);
        if (y < 0 || y >= ALTEZZA) continue;
        const unsigned char* riga = bm.buffer + static_cast<long>(r) * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) {
            const long x = x0 + static_cast<long>(c);
            if (x < 0 || x >= LARGHEZZA) continue;
            auto& px = img.pixel[static_cast<std::size_t>(y * LARGHEZZA + x)];
            px = std::max<std::uint8_t>(px, riga[c]);
        }
    }
    return img;
}

}  // namespace font
