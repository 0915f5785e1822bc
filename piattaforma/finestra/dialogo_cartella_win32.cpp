// Il dialogo di scelta di una cartella su Windows (IFileOpenDialog con FOS_PICKFOLDERS):
// finestra_win32.cpp lo apre sul filo della finestra, desktop_win32.cpp su un filo suo per
// la pagina nel browser.
#include "piattaforma/finestra/dialogo_cartella_win32.h"

#include <shobjidl.h>

#include <string>
#include <vector>

#include "piattaforma/finestra/com_win32.h"

namespace finestra {

using com::lancia_hresult;
using com::Rif;
using com::TestoCom;

std::vector<std::string> dialogo_cartella(HWND genitore, const std::wstring& titolo) {
    Rif<IFileOpenDialog> dialogo;
    HRESULT hr =
        CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                         reinterpret_cast<void**>(dialogo.indirizzo()));
    if (FAILED(hr)) lancia_hresult(hr, "non riesco ad aprire il dialogo di scelta della cartella");
    FILEOPENDIALOGOPTIONS opzioni = 0;
    if (SUCCEEDED(dialogo->GetOptions(&opzioni)))
        dialogo->SetOptions(opzioni | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    if (!titolo.empty()) dialogo->SetTitle(titolo.c_str());
    hr = dialogo->Show(genitore);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return {};
    if (FAILED(hr)) lancia_hresult(hr, "il dialogo di scelta della cartella non si apre");
    Rif<IShellItem> scelta;
    hr = dialogo->GetResult(scelta.indirizzo());
    if (FAILED(hr)) lancia_hresult(hr, "non riesco a leggere la cartella scelta");
    LPWSTR percorso = nullptr;
    hr = scelta->GetDisplayName(SIGDN_FILESYSPATH, &percorso);
    if (FAILED(hr)) lancia_hresult(hr, "la cartella scelta non è nel file system");
    TestoCom t{percorso};
    return {t.utf8()};
}

}  // namespace finestra
