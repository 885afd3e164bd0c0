#pragma once

// The web-view layer: a web browser component whose page reaches this process over a loopback
// WebSocket, with the relays and parameter attachments of JUCE's web integration.
#include "WebView/WebBrowserComponent.h"
#include "WebView/WebControlRelays.h"
#include "WebView/WebParameterAttachments.h"
