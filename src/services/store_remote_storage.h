// Cloud files, workshop publishing, screenshots, the overlay and the user, through the store
// library. Each operation is reached from a steam_* built-in that has already checked its
// arguments and that the layer is initialised. Local files (screenshots, a file copied to the
// cloud) are taken from the save area first, then the game folder, never from elsewhere.
#pragma once

#include <cstdint>
#include <string>

#include "services/store_api.h"

// Overlay and user.
int32_t Overlay_Activate(int32_t index);
int32_t Overlay_IsEnabled();
int32_t Overlay_IsActive();
std::string User_PersonaName();
int32_t User_IsLoggedOn();
double User_SteamId();

// Screenshots.
int32_t Screenshot_TakeRequest();
double Screenshot_Send(const char* fileName, int32_t width, int32_t height);

// Cloud files. Names that are absolute or climb with ".." are refused.
int32_t Cloud_IsEnabledForApp();
int32_t Cloud_IsEnabledForAccount();
int32_t Cloud_FilePersisted(const char* name);
double Cloud_QuotaTotal();
double Cloud_QuotaFree();
int32_t Steam_FileWrite(const char* name, const void* bytes, int32_t size);
int32_t Cloud_WriteText(const char* name, const char* text, int32_t size);
int32_t Cloud_WriteLocalFile(const char* name, const char* localName);
// The content, or false when there is none (missing, empty, or a short read).
bool Steam_FileRead(const char* name, std::string* content);
int32_t Cloud_FileDelete(const char* name);
int32_t Cloud_FileExists(const char* name);
int32_t Cloud_FileSize(const char* name);
int32_t Cloud_FileShare(const char* name);
int32_t Workshop_Publish(const char* file, const char* preview, const char* title, const char* description);

// Handlers.
void Steam_OnFileShared(RemoteStorageFileShareResult_t* result, bool ioFailure);
void Workshop_OnFileShared(RemoteStorageFileShareResult_t* result, bool ioFailure);
void Workshop_OnPublished(RemoteStoragePublishFileResult_t* result, bool ioFailure);
