// Loopback ports for tests.
#pragma once

// A free TCP port on 127.0.0.1 (free when asked; the caller binds it soon after).
int portaLivre();

// A loopback port nobody listens on, for tests of a refused connection: a
// free port that is left unbound.
inline int portaFechada() { return portaLivre(); }
