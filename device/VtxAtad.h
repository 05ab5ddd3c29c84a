#pragma once
// The SATA device-access library: drives on an AHCI controller or behind a USB-to-SATA
// bridge.  Every call gives non-zero for success and 0 for failure; the device number (the
// drive's index in the last VaScanDisk list) is the last argument, except for the open,
// which takes it first.  The caller owns every buffer.  Texts are narrow 8-bit characters.
#include <cstdint>
#include <string>

#include "device/DevInst.h"

// Most entries a scan fills.
constexpr int kVaMaxScanEntries = 128;

// disks and ahciFlags: kVaMaxScanEntries entries each.  A non-zero flag marks a disk that
// is reached through its AHCI controller (VaGetAhciController).  kind: 1.
int VaScanDisk(DEVINST* disks, int* ahciFlags, int* count, int kind);
int VaGetAhciController(DEVINST disk, DEVINST* controller);

int VaOpenByInst(int dev, DEVINST inst);
int VaClose(int dev);

// length: 512; buffer: the ATA IDENTIFY DEVICE data.
int VaIdentify(std::uint16_t length, std::uint8_t* buffer, int dev);
int VaCapacity(std::uint64_t* bytes, int dev);
// text: 260 bytes; the READ CAPACITY (10) data as blank-separated hex byte pairs.
int VaReadCapacity10(char* text, int dev);
// name: 1024 bytes.
int VaGetDevName(char* name, int dev);
int VaGetDiskNum(int* diskNumber, int dev);
int VaGetMaxTxLen(std::uint32_t* length, int dev);
// The drive letter of volume `volume` is 'A' + *value.
int VaGetPath2(std::uint8_t volume, std::uint32_t* value, int dev);

// text: 260 bytes; "llf mode" while the firmware runs its low-level-format code.
int VaGetFWMode(char* text, int dev);
int VaSetFWMode(std::uint8_t mode, int dev);
int VaReboot(std::uint8_t mode, int dev);
int VaReady(int dev);

int VaCleanSmart(int dev);
int VaSecurityErase(int dev);
int VaSychronizeCache10(int dev);
int VaEraseNor(std::uint8_t value, int dev);
// offset and length in 512-byte units.
int VaFwDownload(std::uint8_t subcommand, std::uint16_t offsetBlocks, std::uint16_t lengthBlocks,
                 const std::uint8_t* buffer, int dev);
int VaFwActivate(int dev);

// Logical blocks of 512 bytes.
int VaRead10(std::uint32_t lba, std::uint16_t count, std::uint8_t* buffer, int dev);
int VaWrite10(std::uint32_t lba, std::uint16_t count, const std::uint8_t* buffer, int dev);
int VaReadLba(std::uint32_t lba, std::uint16_t count, std::uint8_t* buffer, int dev);
int VaWriteLba(std::uint32_t lba, std::uint16_t count, const std::uint8_t* buffer, int dev);

// Device-internal memory in 512-byte blocks, at any byte address.
int VaReadBlk(std::uint32_t address, std::uint16_t count, std::uint8_t* buffer, int dev);
int VaWriteBlk(std::uint32_t address, std::uint16_t count, const std::uint8_t* buffer, int dev);
// Controller registers; length 4.
int VaReadReg(std::uint32_t address, std::uint16_t length, std::uint8_t* data, int dev);
int VaWriteReg(std::uint32_t address, std::uint16_t length, const std::uint8_t* data, int dev);

// Super-block items: 0 serial number, 1 model, 2 firmware revision.
int VaSetSblkItem(std::uint32_t item, std::uint32_t length, const std::uint8_t* data, int dev);
// count: 512-byte blocks.
int VaGetBsInfo(std::uint8_t channel, std::uint8_t chipEnable, std::uint32_t count,
                std::uint8_t* buffer, int dev);

// The low-level-format commands.
int VaLLFInit(std::uint8_t a, std::uint8_t b, int dev);
int VaLLFReadId(std::uint8_t a, std::uint8_t b, int dev);
int VaLLFExecute(std::uint8_t a, std::uint8_t b, std::uint32_t c, int dev);
// length: 512.
int VaLLFResponse(std::uint16_t length, std::uint8_t* buffer, int dev);
// length: 512.
int VaLLFSSDInfo(std::uint16_t selector, std::uint16_t length, std::uint8_t* buffer, int dev);
int VaLLFAll(int dev);
int VaLLFEraseNand(std::uint8_t value, int dev);
int VaLLFCalibrate(std::uint8_t a, std::uint8_t b, int dev);
int VaLLFODBT(std::uint8_t value, int dev);
int VaLLFFWUpdate(int dev);

// A disk addressed by its Windows disk number; dev is always 0.
int DiskOpen(int diskNumber, int dev);
int DiskClose(int dev);
int DiskGetDiskPath(std::wstring& path, int dev);
// buffer: 512 bytes of ATA IDENTIFY DEVICE data.
int DiskIdentify(std::uint8_t* buffer, int dev);
