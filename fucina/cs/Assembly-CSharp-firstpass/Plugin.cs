// Un plugin compilato contro la facciata "UnityEngine": tutti i tipi del motore
// che nomina passano dagli inoltri di quell'assembly.
using System;
using UnityEngine;
using UnityEngine.Events;

namespace Plugin
{
    public class Indicatore : MonoBehaviour
    {
        public Vector3 posizione;
        public Color colore;
        public Sprite icona;
        [SerializeField] private bool visibile;
        public UnityEvent alClic;

        public bool Visibile { get { return visibile; } }
    }
}
