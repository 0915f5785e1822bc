// Il sistema di interfaccia: la catena Graphic -> MaskableGraphic -> Text con i
// campi che un testo dell'interfaccia salva.
using System;
using UnityEngine.Events;
using UnityEngine.EventSystems;
using UnityEngine.Serialization;

namespace UnityEngine.EventSystems
{
    public abstract class UIBehaviour : MonoBehaviour
    {
        protected virtual void Awake() { }
    }
}

namespace UnityEngine.UI
{
    public abstract class Graphic : UIBehaviour
    {
        protected static Material s_DefaultUI = null;

        [FormerlySerializedAs("m_Mat")] [SerializeField] protected Material m_Material;
        [SerializeField] private Color m_Color;
        [NonSerialized] protected bool m_SkipLayoutUpdate;
        [SerializeField] private bool m_RaycastTarget = true;
        [SerializeField] private Vector4 m_RaycastPadding;
        [NonSerialized] private RectTransform m_RectTransform;

        public Color color { get { return m_Color; } set { m_Color = value; } }
        public bool raycastTarget { get { return m_RaycastTarget; } }
        public Vector4 raycastPadding { get { return m_RaycastPadding; } }
        public RectTransform rectTransform { get { return m_RectTransform; } }
    }

    public abstract class MaskableGraphic : Graphic
    {
        [Serializable]
        public class CullStateChangedEvent : UnityEvent<bool>
        {
        }

        [NonSerialized] protected bool m_ShouldRecalculateStencil = true;
        [NonSerialized] protected Material m_MaskMaterial;
        [SerializeField] private bool m_Maskable = true;
        private bool m_IsMaskingGraphic = false;
        [SerializeField] private CullStateChangedEvent m_OnCullStateChanged = new CullStateChangedEvent();

        public bool maskable { get { return m_Maskable && !m_IsMaskingGraphic; } }
        public CullStateChangedEvent onCullStateChanged { get { return m_OnCullStateChanged; } }
    }

    [Serializable]
    public class FontData
    {
        [SerializeField] [FormerlySerializedAs("font")] private Font m_Font;
        [SerializeField] [FormerlySerializedAs("fontSize")] private int m_FontSize;
        [SerializeField] [FormerlySerializedAs("fontStyle")] private FontStyle m_FontStyle;
        [SerializeField] private bool m_BestFit;
        [SerializeField] private int m_MinSize;
        [SerializeField] private int m_MaxSize;
        [SerializeField] [FormerlySerializedAs("alignment")] private TextAnchor m_Alignment;
        [SerializeField] private bool m_AlignByGeometry;
        [SerializeField] [FormerlySerializedAs("richText")] private bool m_RichText;
        [SerializeField] private HorizontalWrapMode m_HorizontalOverflow;
        [SerializeField] private VerticalWrapMode m_VerticalOverflow;
        [SerializeField] private float m_LineSpacing;

        public Font font { get { return m_Font; } }
        public int fontSize { get { return m_FontSize + m_MinSize + m_MaxSize; } }
        public FontStyle fontStyle { get { return m_FontStyle; } }
        public bool bestFit { get { return m_BestFit && m_AlignByGeometry && m_RichText; } }
        public TextAnchor alignment { get { return m_Alignment; } }
        public HorizontalWrapMode horizontalOverflow { get { return m_HorizontalOverflow; } }
        public VerticalWrapMode verticalOverflow { get { return m_VerticalOverflow; } }
        public float lineSpacing { get { return m_LineSpacing; } }
    }

    public class Text : MaskableGraphic
    {
        [SerializeField] private FontData m_FontData = new FontData();
        [TextArea] [SerializeField] protected string m_Text = String.Empty;
        protected static Material s_DefaultText = null;

        public virtual string text { get { return m_Text; } set { m_Text = value; } }
        public FontData fontData { get { return m_FontData; } }
    }
}
