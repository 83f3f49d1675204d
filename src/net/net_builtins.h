// The 12 network built-ins (network_create_socket ... network_set_timeout).
#pragma once

// Empties the network table and registers the family in its fixed order.
void InitNetworkFunctions();
