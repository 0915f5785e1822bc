// Le classi del gioco: ognuna mette alla prova una regola della serializzazione
// di Unity (eredità tra assembly, generici, tipi annidati, campi da saltare).
using System;
using System.Collections.Generic;
using UnityEngine;
using UnityEngine.Events;
using Lean.Localization;
using TMPro;

namespace Marvolen
{
    public enum Rarita : byte
    {
        Comune,
        Rara,
        Leggendaria,
    }

    public enum Grande : long
    {
        Niente = 0,
        Molto = 1L << 40,
    }

    public interface IDescrivibile
    {
        string Descrivi();
    }

    // Senza [Serializable]: un campo di questo tipo non si salva.
    public class NonSerializzabile
    {
        public int valore;
    }

    [Serializable]
    public abstract class Astratta
    {
        public int valore;
    }

    [Serializable]
    public class Coppia<T>
    {
        public string chiave;
        public T valore;
    }

    [Serializable]
    public struct Punto
    {
        public int x;
        public bool attivo;
        public short peso;
    }

    [Serializable]
    public class Contenitore
    {
        [Serializable]
        public struct Interna
        {
            public float misura;
            public Rarita rarita;
        }

        public Interna interna;
        public List<Interna> altre;
    }

    [Serializable]
    public class EventoTesto : UnityEvent<string>
    {
    }

    // Base generica in un altro punto della gerarchia: i campi di T diventano int.
    public abstract class BaseGenerica<T> : MonoBehaviour
    {
        public T valore;
        public List<T> lista;
        [SerializeField] private Coppia<T> coppia;

        public Coppia<T> Coppia { get { return coppia; } }
    }

    public class Inventario : BaseGenerica<int>
    {
        public Rarita rarita;
        public Punto[] punti;
        public List<string> nomi;
    }

    // Eredita da un componente del localizzatore, che sta in un altro assembly.
    public class EtichettaLocalizzata : LeanLocalizedText
    {
        public TMP_Text bersaglio;
        public bool maiuscolo;
    }

    public class Campi : MonoBehaviour
    {
        public static int statico;
        public const int COSTANTE = 3;
        public readonly int solaLettura = 1;
        [NonSerialized] public int escluso;
        private int privato;
        protected int protetto;
        internal int interno;
        [SerializeField] private int privatoSalvato;
        [SerializeField] protected static int staticoSalvato;

        public char lettera;
        public sbyte piccolo;
        public ushort corto;
        public uint senzaSegno;
        public long lungo;
        public ulong lunghissimo;
        public double doppio;
        public Grande grande;
        public int[][] frastagliato;
        public List<List<int>> listeDiListe;
        public List<int[]> listaDiArray;
        public int[,] matrice;
        public Dictionary<string, int> dizionario;
        public NonSerializzabile oggetto;
        public Astratta astratta;
        public IDescrivibile descrivibile;
        public Action azione;
        public object qualunque;
        public IntPtr puntatore;
        public DateTime data;
        public Texture2D immagine;
        public Campi altro;
        public UnityEngine.Object generico;
        public MonoBehaviour comportamento;
        public byte[] dati;
        public Contenitore contenitore;
        public EventoTesto alCambio;

        public int Somma() { return privato + protetto + interno + privatoSalvato + escluso + solaLettura; }
    }

    // Un solo campo per riferimento basta: Unity ne scrive i valori in coda
    // all'oggetto con un formato che un albero di tipo non descrive.
    public class ConRiferimento : MonoBehaviour
    {
        public int numero;
        [SerializeReference] public IDescrivibile riferimento;
    }

    [Serializable]
    public class NodoCatena
    {
        public int valore;
        public NodoCatena figlio;
    }

    public class Catena : MonoBehaviour
    {
        public NodoCatena radice;
        public List<NodoCatena> lista;
    }

    public class Motore : MonoBehaviour
    {
        public Vector2 v2;
        public Vector3 v3;
        public Vector4 v4;
        public Vector2Int v2i;
        public Vector3Int v3i;
        public Quaternion rotazione;
        public Color colore;
        public Color32 colore32;
        public Rect rettangolo;
        public RectInt rettangoloInt;
        public Bounds limiti;
        public BoundsInt limitiInt;
        public Matrix4x4 matrice;
        public LayerMask strati;
        public AnimationCurve curva;
        public Gradient gradiente;
        public RectOffset margini;
        public GUIStyle stile;
        public Hash128 impronta;
        public PropertyName proprieta;
        public UnityEngine.Rendering.SphericalHarmonicsL2 armoniche;
        public List<Vector3> punti;
    }

    public class Impostazioni : ScriptableObject
    {
        public string titolo;
        public TMP_FontAsset font;
    }

    // Parametri di un effetto: il valore sta in una base generica, i tipi concreti
    // la chiudono direttamente o attraverso classi intermedie non generiche, come
    // nei volumi di post-elaborazione dei giochi veri.
    [Serializable]
    public abstract class Parametro
    {
        [SerializeField] bool m_OverrideState;
    }

    [Serializable]
    public class ParametroDi<T> : Parametro
    {
        [SerializeField] protected T m_Value;
    }

    [Serializable]
    public class ParametroFloat : ParametroDi<float> { }

    [Serializable]
    public class ParametroMinFloat : ParametroFloat
    {
        public float min;
    }

    [Serializable]
    public class ParametroLimitatoFloat : ParametroMinFloat
    {
        public float max;
    }

    [Serializable]
    public class ParametroInt : ParametroDi<int> { }

    public enum Modo { A, B }

    [Serializable]
    public class ParametroModo : ParametroDi<Modo> { }

    // Una base generica che passa il proprio argomento alla sua base, e un
    // argomento che è a sua volta un'istanza generica.
    [Serializable]
    public class Intervallo<T> : ParametroDi<T>
    {
        public T massimo;
    }

    [Serializable]
    public class IntervalloRarita : Intervallo<Rarita> { }

    [Serializable]
    public class ParametroLista<T> : ParametroDi<List<T>> { }

    [Serializable]
    public class ParametroCoppie : ParametroLista<Coppia<Vector2>> { }

    public class Effetto : ScriptableObject
    {
        public bool active = true;
        public ParametroMinFloat soglia;
        public ParametroModo modo;
        public ParametroDi<Texture> trama;
        public ParametroDi<Vector2> centro;
        public ParametroLimitatoFloat limitato;
        public ParametroInt intero;
        public IntervalloRarita intervallo;
        public ParametroCoppie coppie;
        public List<ParametroDi<Coppia<int>>> annidati;
        public ParametroDiVolume soglia2;
        public ParametroTramaVolume trama2;
    }

    // Come i parametri dei volumi di rendering: la base astratta non ha
    // [Serializable], ma il suo campo si salva; il campo NonSerialized no.
    public abstract class ParametroVolume
    {
        [SerializeField] protected bool m_OverrideState;
    }

    [Serializable]
    public class ParametroVolumeDi<T> : ParametroVolume
    {
        [SerializeField] protected T m_Value;
    }

    [Serializable]
    public class ParametroFloatVolume : ParametroVolumeDi<float> { }

    [Serializable]
    public class ParametroDiVolume : ParametroFloatVolume
    {
        [NonSerialized] public float min;
    }

    [Serializable]
    public class ParametroTramaVolume : ParametroVolumeDi<Texture>
    {
        public int dimension;
    }

    // Uno script la cui base generica è nella catena dello script stesso, chiusa
    // attraverso una classe intermedia.
    public abstract class ComponenteDi<T> : MonoBehaviour
    {
        public T impostazione;
    }

    public class ComponenteTrama : ComponenteDi<Texture> { }

    public class ComponenteTramaNominata : ComponenteTrama
    {
        public string etichetta;
    }

    // Un buffer a misura fissa dentro una struttura serializzabile.
    [Serializable]
    public unsafe struct Campioni
    {
        public fixed float valori[4];
        public int conta;
    }

    public class ConBuffer : MonoBehaviour
    {
        public int prima;
        public Campioni campioni;
    }

    // Non è uno script: non deriva da MonoBehaviour né da ScriptableObject.
    public class Aiutante
    {
        public int valore;
    }
}

// Una classe senza spazio dei nomi, come molte dei giochi veri.
public class SenzaSpazio : MonoBehaviour
{
    public float velocita;
}
