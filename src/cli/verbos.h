#pragma once

#include "cli/contexto.h"

// One short function per verb, over the board interface and the run's output; each returns the
// exit status.
namespace ktz::cli {

int Puertos(Contexto& c);    // ports
int Buscar(Contexto& c);     // scan [--save]
int Leer(Contexto& c);       // get [CH...]
int Fijar(Contexto& c);      // set CH=POS...
int Todos(Contexto& c);      // all POS... | --pose FILE
int Inicio(Contexto& c);     // store [--pose FILE]
int Velocidad(Contexto& c);  // speed BAUD
int Pwm(Contexto& c);        // pwm [CH [START WIDTH]]
int Id(Contexto& c);         // id

// Sends the 28 positions in one "T"; shared by all and pose load.
int EnviarTodas(Contexto& c, const Posiciones& p);

// Through the open panel: one request of its API per verb (store and pose save read the panel's
// positions first), the channels as the command line gives them.
int LeerPorPanel(Contexto& c);
int FijarPorPanel(Contexto& c);
int TodasPorPanel(Contexto& c, const Posiciones& p);
int InicioPorPanel(Contexto& c);
int PoseGuardarPorPanel(Contexto& c);
int PoseCargarPorPanel(Contexto& c);
int ReproducirPorPanel(Contexto& c);
int PwmPorPanel(Contexto& c);

}  // namespace ktz::cli
