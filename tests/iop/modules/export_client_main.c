// A module that calls a function another module exported, keeps what it
// answered, and does not stay resident.

int scale_and_add(int value, int scale, int offset);

int client_result;

int _start(void) {
  client_result = scale_and_add(6, 7, 100) + 1;
  return 1;
}
