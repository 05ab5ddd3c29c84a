#pragma once
// The NVMe device-access library.  Every call gives non-zero for success and 0 for
// failure; the device number (the controller's index in the last NvmeScanController list)
// is the last argument, except for the open, which takes it first.  The caller owns every
// buffer.  Texts and paths are narrow 8-bit characters.
#include <cstdint>

#include "device/DevInst.h"

// Most entries a scan fills.
constexpr int kNvmeMaxScanEntries = 128;

// controllers: kNvmeMaxScanEntries entries.  kind: 0.
int NvmeScanController(DEVINST* controllers, int* count, int kind);

int NvmeOpenByInst(int dev, DEVINST inst);
int NvmeClose(int dev);

// length: 512.
int NvmeIdentify(std::uint8_t* buffer, std::uint32_t length, int dev);
// Identify Controller data; reserved: null, length: 4096.
int NvmeStatus(void* reserved, std::uint32_t length, std::uint8_t* buffer, int dev);
// Identify Namespace data; reserved: null, namespaceIndex: 0, length: 4096.
int NvmeStatusLun(void* reserved, std::uint32_t namespaceIndex, std::uint32_t length,
                  std::uint8_t* buffer, int dev);
// Writes the configuration image file from an LLF configuration INI.
int NvmeConfigToBin(const char* iniPath, const char* outPath);

int NvmeCapacity(std::uint64_t* bytes, int dev);
// text: 260 bytes; the READ CAPACITY (10) data as blank-separated hex byte pairs.
int NvmeReadCapacity10(char* text, int dev);
// name: 1024 bytes.
int NvmeGetDevName(char* name, int dev);
int NvmeGetDiskNum(int* diskNumber, int dev);
int NvmeGetMaxTxLen(std::uint32_t* length, int dev);
// The drive letter of volume `volume` is 'A' + *value.
int NvmeGetPath2(std::uint8_t volume, std::uint32_t* value, int dev);

// text: 260 bytes; "llf mode" while the firmware runs its low-level-format code.
int NvmeGetFwMode(char* text, int dev);
int NvmeSetFwMode(std::uint8_t mode, int dev);
int NvmeReboot(std::uint8_t mode, int dev);
int NvmeReady(int dev);

int NvmeCleanSmart(int dev);
int NvmeFormat(int dev);
int NvmeSychronizeCache10(int dev);
int NvmeEraseNor(std::uint8_t value, int dev);
// offset and length in 32-bit units.
int NvmeFwDownload2(std::uint32_t offsetDwords, std::uint32_t lengthDwords,
                    const std::uint8_t* buffer, int dev);
int NvmeFwActivate(std::uint8_t slot, std::uint8_t action, int dev);

// Logical blocks of 512 bytes; byteLength = count * 512.
int NvmeRead10(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength,
               std::uint8_t* buffer, int dev);
int NvmeWrite10(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength,
                const std::uint8_t* buffer, int dev);
int NvmeReadLba(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength,
                std::uint8_t* buffer, int dev);

// Device-internal memory in 512-byte blocks, at any byte address; byteLength = count * 512.
int NvmeReadBlk(std::uint32_t address, std::uint32_t count, std::uint32_t byteLength,
                std::uint8_t* buffer, int dev);
int NvmeWriteBlk(std::uint32_t address, std::uint32_t count, std::uint32_t byteLength,
                 const std::uint8_t* buffer, int dev);
// Controller registers; length 4.
int NvmeReadReg(std::uint32_t address, std::uint32_t length, std::uint8_t* data, int dev);
int NvmeWriteReg(std::uint32_t address, std::uint32_t length, const std::uint8_t* data, int dev);

// Super-block items: 0 serial number, 1 model, 2 firmware revision.
int NvmeSetSblkItem(std::uint32_t item, std::uint32_t length, const std::uint8_t* data, int dev);
// count: 512-byte blocks; byteLength = count * 512.
int NvmeGetBsInfo(std::uint8_t channel, std::uint8_t chipEnable, std::uint8_t lun,
                  std::uint32_t count, std::uint32_t byteLength, std::uint8_t* buffer, int dev);

// The low-level-format commands.
int NvmeLlfInit(std::uint8_t a, std::uint8_t b, int dev);
int NvmeLlfReadId(std::uint8_t a, std::uint8_t b, int dev);
int NvmeLlfExecute(std::uint8_t a, std::uint8_t b, std::uint32_t c, int dev);
// length: 512.
int NvmeLlfResp(std::uint32_t length, std::uint8_t* buffer, int dev);
// length: 512.
int NvmeLlfSsdInfo(std::uint16_t selector, std::uint32_t length, std::uint8_t* buffer, int dev);
int NvmeLlfAll(int dev);
int NvmeLlfEraseNand(std::uint8_t value, int dev);
int NvmeLlfCalibrate(std::uint8_t a, std::uint8_t b, int dev);
int NvmeLlfOdbt(std::uint8_t value, int dev);
int NvmeLlfFwUpdate(int dev);
