// Placeholder translation unit so every area library exists from the start.
