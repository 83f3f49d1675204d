// The network scripts: the lobby packet, what host and client do with a received packet, a
// connection coming or going, a key change sent to the host and the end of a round.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

GAME_SCRIPT(qvs_Script_sendLobbyPacket) { return ReturnValue(result, 0.0); }
GAME_SCRIPT(qvs_Script_ServerRecievedData) { return ReturnValue(result, 0.0); }
GAME_SCRIPT(qvs_Script_clientRecievedData) { return ReturnValue(result, 0.0); }
GAME_SCRIPT(qvs_Script_connectDisconnectClient) { return ReturnValue(result, 0.0); }
GAME_SCRIPT(qvs_Script_clientSendKey) { return ReturnValue(result, 0.0); }
GAME_SCRIPT(qvs_Script_SendGameOver) { return ReturnValue(result, 0.0); }

}  // namespace game
