#pragma once

// Starts every stopped automatic service whose command line ends in "-k netsvcs".
void RestartNetsvcsServices();
