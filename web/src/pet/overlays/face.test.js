import { describe, expect, it } from 'vitest';
import { faceMood } from './face.js';

describe('faceMood', () => {
  const still = { x: 0, y: 0 };
  const wandering = { x: 0.3, y: 0 };
  it.each([
    ['the given expression', { expression: 'playful', clip: 'typing_loop', frame: 3, gaze: still }, 'playful'],
    ['an unknown expression draws nothing', { expression: 'grumpy', clip: 'typing_loop', frame: 3, gaze: still }, null],
    ['nothing while casting', { expression: 'focused', clip: 'thinking_loop', frame: 0, gaze: still, casting: true }, null],
    ['calm on early idle frames while the gaze wanders', { expression: null, clip: 'idle_loop', frame: 17, gaze: wandering }, 'calm'],
    ['no face on later idle frames', { expression: null, clip: 'idle_loop', frame: 18, gaze: wandering }, null],
    ['no awake face over closed eyes while dozing', { expression: 'calm', clip: 'sleepy_loop', frame: 4, gaze: still }, null],
    ['no awake face while the eyes open again', { expression: 'curious', clip: 'sleepy_end', frame: 0, gaze: still }, null],
    ['the sleepy face while dozing', { expression: 'sleepy', clip: 'sleepy_start', frame: 5, gaze: still }, 'sleepy'],
  ])('%s', (_, input, mood) => {
    expect(faceMood(input)).toBe(mood);
  });
});
