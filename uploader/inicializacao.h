// The uploader's start-up step.
#pragma once

// Logs, loads ".env", reads API_KEY and AMOSTRAS_PATH, opens and tests the
// pool (max open 5, max idle 2, max age 300 s) and installs the process
// context. Ends the process with status 1 when the database cannot be
// prepared or reached.
void inicializarUploader();
