/* Blinks an LED on port 1, pin 0, with a busy-wait delay. */
#include <8051.h>

static void delay(unsigned int count) {
  while (count--) {
    unsigned char inner = 200;
    while (inner--) {
    }
  }
}

void main(void) {
  for (;;) {
    P1_0 = !P1_0;
    delay(500);
  }
}
