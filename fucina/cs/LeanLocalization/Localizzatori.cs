// Il localizzatore: un catalogo di traduzioni in formato CSV per lingua e i
// componenti che mettono una traduzione in un testo.
using System;
using System.Collections.Generic;
using UnityEngine;
using UnityEngine.UI;
using TMPro;

namespace Lean.Localization
{
    public abstract class LeanSource : MonoBehaviour
    {
        public abstract void Register();
    }

    public class LeanLanguageCSV : LeanSource
    {
        public enum CacheType
        {
            LoadImmediately,
            LazyLoad,
            LazyLoadAndUnload,
        }

        [Serializable]
        public class Entry
        {
            public string Name;
            public string Text;
        }

        public TextAsset Source;
        public string Language;
        public string Separator = " = ";
        public string NewLine = "\\n";
        public string Comment = "//";
        public CacheType Cache = CacheType.LoadImmediately;
        [SerializeField] private List<Entry> entries;

        private static readonly List<string> tempLines = new List<string>();

        public override void Register() { tempLines.Add(Language); entries.Add(new Entry()); }
    }

    public abstract class LeanLocalizedBehaviour : MonoBehaviour
    {
        [SerializeField] private string translationName;

        public string TranslationName { get { return translationName; } set { translationName = value; } }
    }

    public class LeanLocalizedText : LeanLocalizedBehaviour
    {
        [Tooltip("Se manca la traduzione si usa questo testo.")]
        public string FallbackText;
    }

    public class LeanLocalizedTextMeshPro : LeanLocalizedBehaviour
    {
        public string FallbackText;
    }

    public class LeanLocalizedTextMeshProUGUI : LeanLocalizedBehaviour
    {
        public string FallbackText;

        [NonSerialized] private TextMeshProUGUI cachedText;

        public TextMeshProUGUI testo { get { return cachedText; } }
    }

    public class LeanLocalization : MonoBehaviour
    {
        public List<string> DefaultLanguages = new List<string>();
        public string DefaultLanguage;
        [SerializeField] private string currentLanguage;

        public string CurrentLanguage { get { return currentLanguage; } }
    }
}
