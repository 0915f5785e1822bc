// I componenti di testo: la base comune TMP_Text e le due varianti, per la scena
// (TextMeshPro) e per l'interfaccia (TextMeshProUGUI).
using System;
using System.Collections.Generic;
using UnityEngine;
using UnityEngine.Events;
using UnityEngine.UI;

namespace TMPro
{
    public enum FontWeight
    {
        Thin = 100,
        Regular = 400,
        Bold = 700,
    }

    [Flags]
    public enum FontStyles
    {
        Normal = 0x0,
        Bold = 0x1,
        Italic = 0x2,
        Underline = 0x4,
    }

    public enum HorizontalAlignmentOptions
    {
        Left = 0x1,
        Center = 0x2,
        Right = 0x4,
    }

    public enum VerticalAlignmentOptions
    {
        Top = 0x100,
        Middle = 0x200,
        Bottom = 0x400,
    }

    public enum TextAlignmentOptions
    {
        TopLeft = 0x101,
        Center = 0x202,
    }

    public enum TextOverflowModes
    {
        Overflow = 0,
        Ellipsis = 1,
        Truncate = 3,
    }

    public enum TextureMappingOptions
    {
        Character = 0,
        Line = 1,
    }

    public enum VertexSortingOrder
    {
        Normal,
        Reverse,
    }

    // Di un byte: un campo di questo tipo va allineato a 4 dopo la lettura.
    public enum ColorMode : byte
    {
        Single,
        HorizontalGradient,
        VerticalGradient,
        FourCornersGradient,
    }

    [Serializable]
    public struct VertexGradient
    {
        public Color topLeft;
        public Color topRight;
        public Color bottomLeft;
        public Color bottomRight;
    }

    [Serializable]
    public class TextChangedEvent : UnityEvent<string>
    {
    }

    public abstract class TMP_Text : MaskableGraphic
    {
        [SerializeField] [TextArea(5, 10)] protected string m_text;
        [SerializeField] protected bool m_isRightToLeft = false;
        [SerializeField] protected TMP_FontAsset m_fontAsset;
        protected TMP_FontAsset m_currentFontAsset;
        [SerializeField] protected Material m_sharedMaterial;
        [SerializeField] protected Material[] m_fontSharedMaterials;
        [SerializeField] protected Material m_fontMaterial;
        [SerializeField] protected Material[] m_fontMaterials;
        [SerializeField] protected Color32 m_fontColor32 = new Color32();
        [SerializeField] protected Color m_fontColor;
        [SerializeField] protected bool m_enableVertexGradient;
        [SerializeField] protected ColorMode m_colorMode = ColorMode.FourCornersGradient;
        [SerializeField] protected VertexGradient m_fontColorGradient;
        [SerializeField] protected TMP_ColorGradient m_fontColorGradientPreset;
        [SerializeField] protected bool m_tintAllSprites;
        [SerializeField] protected int m_TextStyleHashCode;
        [SerializeField] protected bool m_overrideHtmlColors = false;
        [SerializeField] protected Color32 m_faceColor;
        [SerializeField] protected float m_fontSize = -99;
        [SerializeField] protected float m_fontSizeBase = 36;
        [SerializeField] protected FontWeight m_fontWeight = FontWeight.Regular;
        [SerializeField] protected bool m_enableAutoSizing;
        [SerializeField] protected float m_fontSizeMin = 0;
        [SerializeField] protected float m_fontSizeMax = 0;
        [SerializeField] protected FontStyles m_fontStyle = FontStyles.Normal;
        [SerializeField] protected HorizontalAlignmentOptions m_HorizontalAlignment = HorizontalAlignmentOptions.Left;
        [SerializeField] protected VerticalAlignmentOptions m_VerticalAlignment = VerticalAlignmentOptions.Top;
        [SerializeField] protected TextAlignmentOptions m_textAlignment = TextAlignmentOptions.TopLeft;
        [SerializeField] protected float m_characterSpacing = 0;
        [SerializeField] protected float m_wordSpacing = 0;
        [SerializeField] protected float m_lineSpacing = 0;
        [SerializeField] protected float m_paragraphSpacing = 0;
        [SerializeField] protected bool m_enableWordWrapping = false;
        [SerializeField] protected TextOverflowModes m_overflowMode = TextOverflowModes.Overflow;
        [SerializeField] protected TMP_Text m_linkedTextComponent;
        [SerializeField] internal TMP_Text parentLinkedComponent;
        [SerializeField] protected bool m_enableKerning;
        [SerializeField] protected bool m_isRichText = true;
        [SerializeField] protected TextureMappingOptions m_horizontalMapping = TextureMappingOptions.Character;
        [SerializeField] protected TextureMappingOptions m_verticalMapping = TextureMappingOptions.Character;
        [SerializeField] protected float m_uvLineOffset = 0.0f;
        [SerializeField] protected VertexSortingOrder m_geometrySortingOrder;
        [SerializeField] protected bool m_IsTextObjectScaleStatic;
        [SerializeField] protected int m_pageToDisplay = 1;
        [SerializeField] protected Vector4 m_margin = new Vector4();
        [SerializeField] protected bool m_isUsingLegacyAnimationComponent;
        [SerializeField] protected bool m_isVolumetricText;
        [SerializeField] protected TextChangedEvent m_OnTextChanged = new TextChangedEvent();

        // Stato di lavoro che non si salva mai.
        protected bool m_havePropertiesChanged;
        protected static char[] m_htmlTag = new char[128];
        public const int MAX_VISIBLE = 99999;

        public virtual string text { get { return m_text; } set { m_text = value; } }
        public TMP_FontAsset font { get { return m_fontAsset ?? m_currentFontAsset; } }
    }

    [DisallowMultipleComponent]
    public class TextMeshPro : TMP_Text
    {
        [SerializeField] private bool m_hasFontAssetChanged = false;
        [SerializeField] protected TMP_SubMesh[] m_subTextObjects = new TMP_SubMesh[8];
        [SerializeField] private Renderer m_renderer;

        public bool cambiato { get { return m_hasFontAssetChanged; } }
    }

    [DisallowMultipleComponent]
    public class TextMeshProUGUI : TMP_Text
    {
        [SerializeField] private bool m_hasFontAssetChanged = false;
        [SerializeField] protected TMP_SubMeshUI[] m_subTextObjects = new TMP_SubMeshUI[8];

        public bool cambiato { get { return m_hasFontAssetChanged; } }
    }

    public class TMP_SubMesh : MonoBehaviour
    {
        [SerializeField] private TMP_FontAsset m_fontAsset;
        [SerializeField] private Material m_material;
        [SerializeField] private bool m_isDefaultMaterial;

        public bool predefinito { get { return m_isDefaultMaterial && m_fontAsset != null && m_material != null; } }
    }

    public class TMP_SubMeshUI : MaskableGraphic
    {
        [SerializeField] private TMP_FontAsset m_fontAsset;
        [SerializeField] private bool m_isDefaultMaterial;

        public bool predefinito { get { return m_isDefaultMaterial && m_fontAsset != null; } }
    }

    [Serializable]
    public class TMP_ColorGradient : ScriptableObject
    {
        public ColorMode colorMode = ColorMode.FourCornersGradient;
        public Color topLeft;
        public Color topRight;
        public Color bottomLeft;
        public Color bottomRight;
    }
}
