// La famiglia degli eventi configurabili dall'editor. Sono classi [Serializable]
// ordinarie: la loro forma serializzata viene dai campi qui sotto, come nel motore.
using System;
using System.Collections.Generic;
using UnityEngine.Serialization;

namespace UnityEngine.Events
{
    public enum PersistentListenerMode
    {
        EventDefined,
        Void,
        Object,
        Int,
        Float,
        String,
        Bool,
    }

    public enum UnityEventCallState
    {
        Off = 0,
        EditorAndRuntime = 1,
        RuntimeOnly = 2,
    }

    [Serializable]
    class ArgumentCache
    {
        [FormerlySerializedAs("objectArgument")] [SerializeField] private Object m_ObjectArgument;
        [SerializeField] private string m_ObjectArgumentAssemblyTypeName;
        [SerializeField] private int m_IntArgument;
        [SerializeField] private float m_FloatArgument;
        [SerializeField] private string m_StringArgument;
        [SerializeField] private bool m_BoolArgument;

        public int somma() { return m_IntArgument + (int)m_FloatArgument + (m_BoolArgument ? 1 : 0) + (m_ObjectArgument == null ? 0 : 1) + (m_ObjectArgumentAssemblyTypeName + m_StringArgument).Length; }
    }

    // Non serializzabile: vive solo a run time.
    class InvokableCallList
    {
        public int quanti;
    }

    [Serializable]
    class PersistentCall
    {
        [SerializeField] private Object m_Target;
        [SerializeField] private string m_TargetAssemblyTypeName;
        [SerializeField] private string m_MethodName;
        [SerializeField] private PersistentListenerMode m_Mode = PersistentListenerMode.EventDefined;
        [SerializeField] private ArgumentCache m_Arguments = new ArgumentCache();
        [SerializeField] private UnityEventCallState m_CallState = UnityEventCallState.RuntimeOnly;

        public int somma() { return m_Arguments.somma() + (int)m_Mode + (int)m_CallState + (m_Target == null ? 0 : 1) + (m_TargetAssemblyTypeName + m_MethodName).Length; }
    }

    [Serializable]
    class PersistentCallGroup
    {
        [FormerlySerializedAs("m_Listeners")] [SerializeField] private List<PersistentCall> m_Calls;

        public int quanti { get { return m_Calls.Count; } }
    }

    [Serializable]
    public abstract class UnityEventBase
    {
        private InvokableCallList m_Calls;
        [FormerlySerializedAs("m_PersistentListeners")] [SerializeField] private PersistentCallGroup m_PersistentCalls;
        private bool m_CallsDirty = true;

        public int quanti { get { return m_Calls.quanti + m_PersistentCalls.quanti + (m_CallsDirty ? 1 : 0); } }
    }

    public delegate void UnityAction();

    public delegate void UnityAction<T0>(T0 arg0);

    [Serializable]
    public class UnityEvent : UnityEventBase
    {
        public void AddListener(UnityAction call) { }
    }

    [Serializable]
    public abstract class UnityEvent<T0> : UnityEventBase
    {
        public void AddListener(UnityAction<T0> call) { }
    }
}
