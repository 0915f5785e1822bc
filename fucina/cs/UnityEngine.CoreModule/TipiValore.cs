// I tipi valore del motore. Nei giochi veri li serializza il codice nativo con
// nomi e forme propri (Vector3 diventa Vector3f): i campi gestiti qui sotto
// hanno i nomi delle classi pubbliche e non decidono la forma serializzata.
// Alcuni non portano [Serializable], come nel motore vero: si riconoscono per nome.
using System;
using System.Runtime.InteropServices;

namespace UnityEngine
{
    public struct Vector2
    {
        public float x;
        public float y;
    }

    public struct Vector3
    {
        public float x;
        public float y;
        public float z;
    }

    public struct Vector4
    {
        public float x;
        public float y;
        public float z;
        public float w;
    }

    public struct Vector2Int
    {
        private int m_X;
        private int m_Y;

        public int x { get { return m_X; } set { m_X = value; } }
        public int y { get { return m_Y; } set { m_Y = value; } }
    }

    public struct Vector3Int
    {
        private int m_X;
        private int m_Y;
        private int m_Z;

        public int x { get { return m_X; } set { m_X = value; } }
        public int y { get { return m_Y; } set { m_Y = value; } }
        public int z { get { return m_Z; } set { m_Z = value; } }
    }

    public struct Quaternion
    {
        public float x;
        public float y;
        public float z;
        public float w;
    }

    public struct Color
    {
        public float r;
        public float g;
        public float b;
        public float a;
    }

    [StructLayout(LayoutKind.Explicit)]
    public struct Color32
    {
        [FieldOffset(0)] private int rgba;
        [FieldOffset(0)] public byte r;
        [FieldOffset(1)] public byte g;
        [FieldOffset(2)] public byte b;
        [FieldOffset(3)] public byte a;

        public int valore { get { return rgba; } }
    }

    public struct Rect
    {
        private float m_XMin;
        private float m_YMin;
        private float m_Width;
        private float m_Height;

        public float x { get { return m_XMin; } set { m_XMin = value; } }
        public float y { get { return m_YMin; } set { m_YMin = value; } }
        public float width { get { return m_Width; } set { m_Width = value; } }
        public float height { get { return m_Height; } set { m_Height = value; } }
    }

    public struct RectInt
    {
        private int m_XMin;
        private int m_YMin;
        private int m_Width;
        private int m_Height;

        public int x { get { return m_XMin; } set { m_XMin = value; } }
        public int y { get { return m_YMin; } set { m_YMin = value; } }
        public int width { get { return m_Width; } set { m_Width = value; } }
        public int height { get { return m_Height; } set { m_Height = value; } }
    }

    public struct Bounds
    {
        private Vector3 m_Center;
        private Vector3 m_Extents;

        public Vector3 center { get { return m_Center; } set { m_Center = value; } }
        public Vector3 extents { get { return m_Extents; } set { m_Extents = value; } }
    }

    public struct BoundsInt
    {
        private Vector3Int m_Position;
        private Vector3Int m_Size;

        public Vector3Int position { get { return m_Position; } set { m_Position = value; } }
        public Vector3Int size { get { return m_Size; } set { m_Size = value; } }
    }

    public struct Matrix4x4
    {
        public float m00, m10, m20, m30;
        public float m01, m11, m21, m31;
        public float m02, m12, m22, m32;
        public float m03, m13, m23, m33;
    }

    public struct LayerMask
    {
        private int m_Mask;

        public int value { get { return m_Mask; } set { m_Mask = value; } }
    }

    public struct Hash128
    {
        private ulong u64_0;
        private ulong u64_1;

        public override string ToString() { return u64_0.ToString() + u64_1.ToString(); }
    }

    public struct PropertyName
    {
        private int id;

        public override int GetHashCode() { return id; }
    }

    // Le classi che seguono vivono nel codice nativo: lato gestito tengono solo un puntatore.
    [Serializable]
    public class AnimationCurve
    {
        private IntPtr m_Ptr;

        public override int GetHashCode() { return m_Ptr.GetHashCode(); }
    }

    [Serializable]
    public class Gradient
    {
        private IntPtr m_Ptr;

        public override int GetHashCode() { return m_Ptr.GetHashCode(); }
    }

    [Serializable]
    public class RectOffset
    {
        private IntPtr m_Ptr;

        public override int GetHashCode() { return m_Ptr.GetHashCode(); }
    }

    [Serializable]
    public sealed class GUIStyle
    {
        private IntPtr m_Ptr;

        public override int GetHashCode() { return m_Ptr.GetHashCode(); }
    }
}

namespace UnityEngine.Rendering
{
    public struct SphericalHarmonicsL2
    {
        private float shr0, shr1, shr2, shr3, shr4, shr5, shr6, shr7, shr8;
        private float shg0, shg1, shg2, shg3, shg4, shg5, shg6, shg7, shg8;
        private float shb0, shb1, shb2, shb3, shb4, shb5, shb6, shb7, shb8;

        public float primo { get { return shr0 + shr1 + shr2 + shr3 + shr4 + shr5 + shr6 + shr7 + shr8 + shg0 + shg1 + shg2 + shg3 + shg4 + shg5 + shg6 + shg7 + shg8 + shb0 + shb1 + shb2 + shb3 + shb4 + shb5 + shb6 + shb7 + shb8; } }
    }
}
