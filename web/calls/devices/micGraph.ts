/** The chosen microphone as the source of an audio graph, and its release. */
import { audioConstraints } from '../media/constraints';

export interface MicGraph {
  stream: MediaStream;
  context: AudioContext;
  source: MediaStreamAudioSourceNode;
  /** Stops the capture and closes the graph (every node in it). */
  release(): void;
}

export async function openMicGraph(micId: string | null): Promise<MicGraph> {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: audioConstraints(micId) });
  const stop = () => {
    for (const track of stream.getTracks()) track.stop();
  };
  let context: AudioContext | null = null;
  try {
    context = new AudioContext();
    const graph = context;
    const source = graph.createMediaStreamSource(stream);
    return {
      stream,
      context: graph,
      source,
      release() {
        source.disconnect();
        stop();
        void graph.close().catch(() => undefined);
      },
    };
  } catch (error) {
    stop();
    void context?.close().catch(() => undefined);
    throw error;
  }
}
