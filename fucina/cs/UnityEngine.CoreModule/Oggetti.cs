// Le classi del motore che i file serializzati nominano: qui basta la loro
// gerarchia, perché i campi nativi non passano dagli assembly gestiti.
using System;

namespace UnityEngine
{
    public class Object
    {
        // Il puntatore all'oggetto nativo: privato, quindi mai serializzato.
        private IntPtr m_CachedPtr;

        public string name { get { return ""; } set { } }

        public override string ToString() { return name + m_CachedPtr.ToString(); }
    }

    public class Component : Object
    {
        public GameObject gameObject { get { return null; } }
    }

    public class Behaviour : Component
    {
        public bool enabled { get { return true; } set { } }
    }

    public class MonoBehaviour : Behaviour
    {
    }

    public class ScriptableObject : Object
    {
    }

    public sealed class GameObject : Object
    {
    }

    public class Transform : Component
    {
    }

    public sealed class RectTransform : Transform
    {
    }

    public class Renderer : Component
    {
    }

    public class Material : Object
    {
    }

    public class Shader : Object
    {
    }

    public class Texture : Object
    {
    }

    public sealed class Texture2D : Texture
    {
    }

    public sealed class Sprite : Object
    {
    }

    public sealed class Font : Object
    {
    }

    public class TextAsset : Object
    {
        public string text { get { return ""; } }
    }

    public enum FontStyle
    {
        Normal = 0,
        Bold = 1,
        Italic = 2,
        BoldAndItalic = 3,
    }

    public enum TextAnchor
    {
        UpperLeft = 0,
        UpperCenter = 1,
        UpperRight = 2,
        MiddleLeft = 3,
        MiddleCenter = 4,
        MiddleRight = 5,
        LowerLeft = 6,
        LowerCenter = 7,
        LowerRight = 8,
    }

    public enum HorizontalWrapMode
    {
        Wrap = 0,
        Overflow = 1,
    }

    public enum VerticalWrapMode
    {
        Truncate = 0,
        Overflow = 1,
    }
}
