// Gli asset di font e le impostazioni globali del testo.
using System;
using System.Collections.Generic;
using UnityEngine;
using UnityEngine.TextCore;

namespace UnityEngine.TextCore
{
    [Serializable]
    public struct FaceInfo
    {
        [SerializeField] private int m_FaceIndex;
        [SerializeField] private string m_FamilyName;
        [SerializeField] private string m_StyleName;
        [SerializeField] private int m_PointSize;
        [SerializeField] private float m_Scale;
        [SerializeField] private float m_LineHeight;
        [SerializeField] private float m_AscentLine;
        [SerializeField] private float m_CapLine;
        [SerializeField] private float m_MeanLine;
        [SerializeField] private float m_Baseline;
        [SerializeField] private float m_DescentLine;
        [SerializeField] private float m_UnderlineOffset;
        [SerializeField] private float m_UnderlineThickness;
        [SerializeField] private float m_TabWidth;

        public string familyName { get { return m_FamilyName + m_StyleName + m_FaceIndex + m_PointSize + m_Scale + m_LineHeight + m_AscentLine + m_CapLine + m_MeanLine + m_Baseline + m_DescentLine + m_UnderlineOffset + m_UnderlineThickness + m_TabWidth; } }
    }

    [Serializable]
    public struct GlyphRect
    {
        [SerializeField] private int m_X;
        [SerializeField] private int m_Y;
        [SerializeField] private int m_Width;
        [SerializeField] private int m_Height;

        public int area { get { return m_X + m_Y + m_Width * m_Height; } }
    }

    [Serializable]
    public struct GlyphMetrics
    {
        [SerializeField] private float m_Width;
        [SerializeField] private float m_Height;
        [SerializeField] private float m_HorizontalBearingX;
        [SerializeField] private float m_HorizontalBearingY;
        [SerializeField] private float m_HorizontalAdvance;

        public float somma { get { return m_Width + m_Height + m_HorizontalBearingX + m_HorizontalBearingY + m_HorizontalAdvance; } }
    }

    [Serializable]
    public class Glyph
    {
        [SerializeField] private uint m_Index;
        [SerializeField] private GlyphMetrics m_Metrics;
        [SerializeField] private GlyphRect m_GlyphRect;
        [SerializeField] private float m_Scale;
        [SerializeField] private int m_AtlasIndex;

        public uint index { get { return m_Index + (uint)m_AtlasIndex + (uint)m_Scale + (uint)m_Metrics.somma + (uint)m_GlyphRect.area; } }
    }
}

namespace TMPro
{
    public enum AtlasPopulationMode
    {
        Static = 0x0,
        Dynamic = 0x1,
    }

    // Di un byte, come nel componente vero.
    public enum TextElementType : byte
    {
        Character = 0x1,
        Sprite = 0x2,
    }

    [Serializable]
    public class TMP_Asset : ScriptableObject
    {
        public int hashCode;
        public Material material;
        public int materialHashCode;
    }

    [Serializable]
    public class TMP_TextElement
    {
        [SerializeField] protected TextElementType m_ElementType;
        [SerializeField] internal uint m_Unicode;
        internal TMP_Asset m_TextAsset;
        internal Glyph m_Glyph;
        [SerializeField] internal uint m_GlyphIndex;
        [SerializeField] internal float m_Scale;
    }

    [Serializable]
    public class TMP_Character : TMP_TextElement
    {
    }

    [Serializable]
    public struct TMP_FontWeightPair
    {
        public TMP_FontAsset regularTypeface;
        public TMP_FontAsset italicTypeface;
    }

    [Serializable]
    public class TMP_FontAsset : TMP_Asset
    {
        [SerializeField] private string m_Version;
        [SerializeField] internal string m_SourceFontFileGUID;
        [SerializeField] private Font m_SourceFontFile;
        [SerializeField] private AtlasPopulationMode m_AtlasPopulationMode;
        [SerializeField] internal FaceInfo m_FaceInfo;
        [SerializeField] internal List<Glyph> m_GlyphTable = new List<Glyph>();
        internal Dictionary<uint, Glyph> m_GlyphLookupDictionary;
        [SerializeField] internal List<TMP_Character> m_CharacterTable = new List<TMP_Character>();
        [SerializeField] internal Texture2D[] m_AtlasTextures;
        [SerializeField] internal int m_AtlasTextureIndex;
        [SerializeField] private bool m_IsMultiAtlasTexturesEnabled;
        [SerializeField] private bool m_ClearDynamicDataOnBuild;
        [SerializeField] internal List<GlyphRect> m_UsedGlyphRects;
        [SerializeField] internal List<GlyphRect> m_FreeGlyphRects;
        [SerializeField] internal int m_AtlasWidth;
        [SerializeField] internal int m_AtlasHeight;
        [SerializeField] internal int m_AtlasPadding;
        [SerializeField] internal List<TMP_FontAsset> m_FallbackFontAssetTable;
        [SerializeField] private TMP_FontWeightPair[] m_FontWeightTable = new TMP_FontWeightPair[10];
        public float normalStyle = 0;
        public float normalSpacingOffset = 0;
        public float boldStyle = 0.75f;
        public float boldSpacing = 7f;
        public byte italicStyle = 35;
        public byte tabSize = 10;

        internal bool IsFontAssetLookupTablesDirty;
        public static readonly string predefinito = "1.1.0";

        public string version { get { return m_Version; } }
        public Font sourceFontFile { get { return m_SourceFontFile; } }
        public AtlasPopulationMode atlasPopulationMode { get { return m_AtlasPopulationMode; } }
        public bool multiAtlas { get { return m_IsMultiAtlasTexturesEnabled && m_ClearDynamicDataOnBuild; } }
        public TMP_FontWeightPair[] fontWeightTable { get { return m_FontWeightTable; } }
    }

    [Serializable]
    public class TMP_Settings : ScriptableObject
    {
        private static TMP_Settings s_Instance;

        [SerializeField] private bool m_enableWordWrapping;
        [SerializeField] private bool m_enableKerning;
        [SerializeField] private bool m_enableExtraPadding;
        [SerializeField] private bool m_enableTintAllSprites;
        [SerializeField] private bool m_enableParseEscapeCharacters;
        [SerializeField] private bool m_EnableRaycastTarget = true;
        [SerializeField] private bool m_GetFontFeaturesAtRuntime = true;
        [SerializeField] private int m_missingGlyphCharacter;
        [SerializeField] private bool m_warningsDisabled = true;
        [SerializeField] private TMP_FontAsset m_defaultFontAsset;
        [SerializeField] private string m_defaultFontAssetPath;
        [SerializeField] private float m_defaultFontSize;
        [SerializeField] private float m_defaultAutoSizeMinRatio;
        [SerializeField] private float m_defaultAutoSizeMaxRatio;
        [SerializeField] private Vector2 m_defaultTextMeshProTextContainerSize;
        [SerializeField] private Vector2 m_defaultTextMeshProUITextContainerSize;
        [SerializeField] private bool m_autoSizeTextContainer;
        [SerializeField] private bool m_IsTextObjectScaleStatic;
        [SerializeField] private List<TMP_FontAsset> m_fallbackFontAssets;
        [SerializeField] private bool m_matchMaterialPreset;
        [SerializeField] private string m_defaultColorGradientPresetsPath;
        [SerializeField] private TextAsset m_leadingCharacters;
        [SerializeField] private TextAsset m_followingCharacters;
        [SerializeField] private bool m_UseModernHangulLineBreakingRules;

        public static TMP_FontAsset defaultFontAsset { get { return s_Instance.m_defaultFontAsset; } }
        public static List<TMP_FontAsset> fallbackFontAssets { get { return s_Instance.m_fallbackFontAssets; } }
    }
}
