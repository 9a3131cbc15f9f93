/* Shared declarations for guest test programs. */
#ifndef GUEST_KIT_H
#define GUEST_KIT_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef signed int s32;
typedef signed long long s64;

int main(void);

#endif
