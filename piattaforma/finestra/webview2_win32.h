// Le interfacce COM di WebView2 che lo strato della finestra chiama, dichiarate da noi
// dalla documentazione pubblica di Microsoft (nessuna intestazione dell'SDK è disponibile
// né si copia). Solo per finestra_win32.cpp.
//
// Conta l'ordine della tabella virtuale: ogni metodo che precede l'ultimo che chiamiamo
// è dichiarato, quelli che non chiamiamo come posti vuoti (`_posto_N`, con N il loro
// indice nella tabella, IUnknown compreso, e il nome documentato accanto). Un posto vuoto
// non si chiama mai: la sua firma non conta, conta solo che occupi il suo posto.
// Dopo l'ultimo metodo che chiamiamo non si dichiara nulla.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <cstdint>

// Un'interfaccia COM non ha un distruttore virtuale: l'oggetto si distrugge da sé in
// Release(). L'avviso che lo chiederebbe non vale qui.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace finestra::webview2 {

// Il gettone che add_* dà e remove_* riprende.
struct GettoneEvento {
    std::int64_t valore;
};

// Un colore con la trasparenza (A = 255: opaco), passato per valore.
struct Colore {
    BYTE a, r, g, b;
};

// Un GUID scritto come nel registro, costruito a tempo di compilazione.
constexpr GUID guid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint8_t b0,
                    std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                    std::uint8_t b5, std::uint8_t b6, std::uint8_t b7) {
    return GUID{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
}

#define MARVOLEN_POSTO(n) virtual HRESULT STDMETHODCALLTYPE _posto_##n() = 0

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

// --- I gestori che il programma implementa e la vista web chiama ---

// {4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT esito, ICoreWebView2Environment* amb) = 0;
};
inline constexpr GUID IID_AmbienteCreato =
    guid(0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d);

// {6c4819f3-c9b7-4260-8127-c9f5bde7f68c}
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT esito, ICoreWebView2Controller* c) = 0;
};
inline constexpr GUID IID_ControlloreCreato =
    guid(0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c);

// {b99369f3-9b11-47b5-bc6f-8e7895fcea17}
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT esito, LPCWSTR id) = 0;
};
inline constexpr GUID IID_CopioneAggiunto =
    guid(0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17);

// {49511172-cc67-4bca-9923-137112f4c4cc}
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT esito, LPCWSTR risultato_json) = 0;
};
inline constexpr GUID IID_CopioneEseguito =
    guid(0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc);

// {0f99a40c-e962-4207-9e92-e3d542eff849}
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* sorgente) = 0;             // 3
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;       // 4
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* testo) = 0;  // 5
};

// {57213f19-00e6-49fa-8e07-898ea01ecbd2}
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* mittente,
                                             ICoreWebView2WebMessageReceivedEventArgs* a) = 0;
};
inline constexpr GUID IID_MessaggioRicevuto =
    guid(0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2);

// {5b495469-e119-438a-9b18-7604f25f2e49}
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* indirizzo) = 0;                // 3
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* della_persona) = 0;  // 4
    MARVOLEN_POSTO(5);                                               // get_IsRedirected
    MARVOLEN_POSTO(6);                                               // get_RequestHeaders
    MARVOLEN_POSTO(7);                                               // get_Cancel
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL annulla) = 0;  // 8
};

// {9adbe429-f36d-432b-9ddc-f8881fbd76e3}
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* mittente,
                                             ICoreWebView2NavigationStartingEventArgs* a) = 0;
};
inline constexpr GUID IID_NavigazioneInizia =
    guid(0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3);

// {34acb11c-fc37-4418-9132-f9c21d1eafb9}
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* indirizzo) = 0;  // 3
    MARVOLEN_POSTO(4);                                                 // put_NewWindow
    MARVOLEN_POSTO(5);                                                 // get_NewWindow
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL gestita) = 0;   // 6
    MARVOLEN_POSTO(7);                                                 // get_Handled
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* della_persona) = 0;  // 8
};

// {d4c185fe-c81c-4989-97af-2d3fa7ab5651}
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* mittente,
                                             ICoreWebView2NewWindowRequestedEventArgs* a) = 0;
};
inline constexpr GUID IID_FinestraNuova =
    guid(0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51);

// {30d68b7d-20d9-4752-a9ca-ec8448fbb5c1}
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* riuscita) = 0;  // 3
};

// {d33a35bf-1c49-4f98-93ab-006e0533fe1c}
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* mittente,
                                             ICoreWebView2NavigationCompletedEventArgs* a) = 0;
};
inline constexpr GUID IID_NavigazioneCompiuta =
    guid(0xd33a35bf, 0x1c49, 0x4f98, 0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c);

// --- Le interfacce della vista web ---

// {e562e4f0-d7fa-43ac-8d71-c05150499f00}
struct ICoreWebView2Settings : IUnknown {
    MARVOLEN_POSTO(3);  // get_IsScriptEnabled
    MARVOLEN_POSTO(4);  // put_IsScriptEnabled
    MARVOLEN_POSTO(5);  // get_IsWebMessageEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL attivi) = 0;  // 6
    MARVOLEN_POSTO(7);  // get_AreDefaultScriptDialogsEnabled
    MARVOLEN_POSTO(8);  // put_AreDefaultScriptDialogsEnabled
    MARVOLEN_POSTO(9);  // get_IsStatusBarEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL attiva) = 0;  // 10
    MARVOLEN_POSTO(11);  // get_AreDevToolsEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL attivi) = 0;  // 12
    MARVOLEN_POSTO(13);  // get_AreDefaultContextMenusEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL attivi) = 0;  // 14
    MARVOLEN_POSTO(15);  // get_AreHostObjectsAllowed
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL permessi) = 0;  // 16
    MARVOLEN_POSTO(17);  // get_IsZoomControlEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL attivo) = 0;  // 18
};

// {76eceacb-0462-4d94-ac83-423a6793775e}
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** impostazioni) = 0;  // 3
    MARVOLEN_POSTO(4);                                                     // get_Source
    MARVOLEN_POSTO(5);                                                     // Navigate
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* gestore, GettoneEvento* gettone) = 0;  // 7
    MARVOLEN_POSTO(8);   // remove_NavigationStarting
    MARVOLEN_POSTO(9);   // add_ContentLoading
    MARVOLEN_POSTO(10);  // remove_ContentLoading
    MARVOLEN_POSTO(11);  // add_SourceChanged
    MARVOLEN_POSTO(12);  // remove_SourceChanged
    MARVOLEN_POSTO(13);  // add_HistoryChanged
    MARVOLEN_POSTO(14);  // remove_HistoryChanged
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* gestore, GettoneEvento* gettone) = 0;  // 15
    MARVOLEN_POSTO(16);  // remove_NavigationCompleted
    MARVOLEN_POSTO(17);  // add_FrameNavigationStarting
    MARVOLEN_POSTO(18);  // remove_FrameNavigationStarting
    MARVOLEN_POSTO(19);  // add_FrameNavigationCompleted
    MARVOLEN_POSTO(20);  // remove_FrameNavigationCompleted
    MARVOLEN_POSTO(21);  // add_ScriptDialogOpening
    MARVOLEN_POSTO(22);  // remove_ScriptDialogOpening
    MARVOLEN_POSTO(23);  // add_PermissionRequested
    MARVOLEN_POSTO(24);  // remove_PermissionRequested
    MARVOLEN_POSTO(25);  // add_ProcessFailed
    MARVOLEN_POSTO(26);  // remove_ProcessFailed
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR copione,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* gestore) = 0;  // 27
    MARVOLEN_POSTO(28);  // RemoveScriptToExecuteOnDocumentCreated
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR copione, ICoreWebView2ExecuteScriptCompletedHandler* gestore) = 0;  // 29
    MARVOLEN_POSTO(30);  // CapturePreview
    MARVOLEN_POSTO(31);  // Reload
    MARVOLEN_POSTO(32);  // PostWebMessageAsJson
    MARVOLEN_POSTO(33);  // PostWebMessageAsString
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* gestore, GettoneEvento* gettone) = 0;  // 34
    MARVOLEN_POSTO(35);  // remove_WebMessageReceived
    MARVOLEN_POSTO(36);  // CallDevToolsProtocolMethod
    MARVOLEN_POSTO(37);  // get_BrowserProcessId
    MARVOLEN_POSTO(38);  // get_CanGoBack
    MARVOLEN_POSTO(39);  // get_CanGoForward
    MARVOLEN_POSTO(40);  // GoBack
    MARVOLEN_POSTO(41);  // GoForward
    MARVOLEN_POSTO(42);  // GetDevToolsProtocolEventReceiver
    MARVOLEN_POSTO(43);  // Stop
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* gestore, GettoneEvento* gettone) = 0;  // 44
};

// {4d00c0d1-9434-4eb6-8078-8697a560334f}
struct ICoreWebView2Controller : IUnknown {
    MARVOLEN_POSTO(3);                                                   // get_IsVisible
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visibile) = 0;  // 4
    MARVOLEN_POSTO(5);                                                   // get_Bounds
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT limiti) = 0;       // 6
    MARVOLEN_POSTO(7);                                                   // get_ZoomFactor
    MARVOLEN_POSTO(8);                                                   // put_ZoomFactor
    MARVOLEN_POSTO(9);                                                   // add_ZoomFactorChanged
    MARVOLEN_POSTO(10);                                                  // remove_ZoomFactorChanged
    MARVOLEN_POSTO(11);                                                  // SetBoundsAndZoomFactor
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int motivo) = 0;         // 12
    MARVOLEN_POSTO(13);                                                  // add_MoveFocusRequested
    MARVOLEN_POSTO(14);  // remove_MoveFocusRequested
    MARVOLEN_POSTO(15);  // add_GotFocus
    MARVOLEN_POSTO(16);  // remove_GotFocus
    MARVOLEN_POSTO(17);  // add_LostFocus
    MARVOLEN_POSTO(18);  // remove_LostFocus
    MARVOLEN_POSTO(19);  // add_AcceleratorKeyPressed
    MARVOLEN_POSTO(20);  // remove_AcceleratorKeyPressed
    MARVOLEN_POSTO(21);  // get_ParentWindow
    MARVOLEN_POSTO(22);  // put_ParentWindow
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;      // 23
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                  // 24
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** vista) = 0;  // 25
};
// Il motivo "programmatico" di MoveFocus.
inline constexpr int FUOCO_PROGRAMMATICO = 0;

// {c979903e-d4ca-4228-92eb-47ee3fa96eab}: il colore di fondo, dai runtime 1.0.774 in poi.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    MARVOLEN_POSTO(26);  // get_DefaultBackgroundColor
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Colore colore) = 0;  // 27
};
inline constexpr GUID IID_Controllore2 =
    guid(0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab);

// {b96d755e-0319-4e92-a296-23436f46a1fc}
struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND genitore,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* gestore) = 0;  // 3
};

#undef MARVOLEN_POSTO

// L'ingresso che la libreria del runtime (EmbeddedBrowserWebView.dll) esporta per creare
// l'ambiente: lo stesso lavoro di CreateCoreWebView2EnvironmentWithOptions del caricatore
// di Microsoft, che noi non abbiamo. Argomenti: se cercare un'istanza già avviata con la
// stessa cartella dei dati, il tipo di runtime (0: quello installato), la cartella dei
// dati dell'utente, le opzioni (nulle: quelle predefinite) e il gestore che riceve
// l'ambiente sul filo che ha chiamato.
//
// Il caso documentato in cui riprovare non serve: un'altra istanza usa la stessa
// cartella dei dati con opzioni diverse (HRESULT_FROM_WIN32(ERROR_INVALID_STATE)).
inline constexpr const char* INGRESSO_AMBIENTE = "CreateWebViewEnvironmentWithOptionsInternal";
using CreaAmbiente = HRESULT(STDMETHODCALLTYPE*)(
    bool cerca_istanza, int tipo_runtime, LPCWSTR cartella_dati, IUnknown* opzioni,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* gestore);
inline constexpr int RUNTIME_INSTALLATO = 0;

}  // namespace finestra::webview2

#pragma GCC diagnostic pop
